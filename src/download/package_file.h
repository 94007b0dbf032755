#pragma once
// The package file "game.zip": created at the package's full length before any
// chunk is written, so every transfer writes inside it at its own offset.

#include <cstdint>
#include <filesystem>

#include "download/download_meta.h"
#include "util/result.h"

namespace launcher::download {

// Creates (or truncates) the file and gives it `size` bytes, reserving the disk
// space up front where the file system allows it, so a full disk fails here with
// its own message instead of in the middle of a download. On failure the file is
// removed again.
util::Status create_package_file(const std::filesystem::path& path, std::uint64_t size);

// Fails at once, with a text that names both sizes, when the volume cannot hold
// a package file of `size` bytes: more than its free space (the blocks of a
// package file already there count as free, it is reused or replaced) or than the
// largest file the process may write. Nothing is built or written before.
util::Status check_room_for_package(const std::filesystem::path& path, std::uint64_t size);

// Sets an existing file's length to `size` when it differs.
util::Status set_package_file_length(const std::filesystem::path& path, std::uint64_t size);

// Waits until every byte written to the package file so far has reached the disk,
// so that a plan saved afterwards never records bytes a power cut could still take
// away. A missing file has nothing to keep and is no error.
util::Status flush_package_file(const std::filesystem::path& path);

// Makes the package file fit the plan before a pass: a missing file is created at full
// length and every chunk marked not downloaded; a file of another length gets the
// plan's length and the chunks past its old end are marked not downloaded. True
// when the plan changed.
util::Result<bool> reconcile_package_file(const std::filesystem::path& path, DownloadMeta& meta);

}  // namespace launcher::download
