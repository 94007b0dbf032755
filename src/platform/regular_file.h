#pragma once
// Reading a file that must be a regular one: the launcher's own records, and
// scripts named on other programs' command lines.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "util/result.h"

namespace launcher::platform {

// At most `limit` bytes from the start of the file (links followed). Only a
// regular file is opened for reading: opening a pipe waits for a writer or
// releases one that waits, and opening a device may act on it. Fails with the
// system's message ("{} (os error {})"; "Is a directory (os error 21)" for a
// folder), or "not a regular file" for a pipe, a device or a socket.
util::Result<std::string> read_regular_file(const std::filesystem::path& path,
                                            std::size_t limit = std::numeric_limits<std::size_t>::max());

// True when something other than a regular file (a pipe, a device, a socket, a
// folder) stands at the path, links followed; false for a regular file or none.
// Checked before a file is opened for writing: opening a pipe waits for ever
// for its other end.
bool is_special_file(const std::filesystem::path& path);

}  // namespace launcher::platform
