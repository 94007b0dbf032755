#pragma once
// Lifting a single top folder one level up, and merging an unpacked package into
// an installation folder that may already hold an earlier version.

#include <filesystem>

#include "util/result.h"

namespace launcher::installer {

// When `folder` holds exactly one entry and it is a folder (links followed), its
// children move up into `folder` and it is removed, with the two console lines.
// A child may carry the folder's own name (Game/Game).
// `shown_as` is the folder named in those lines (the installation folder when
// `folder` is a staging copy of it). Fails with the file system's message.
util::Status flatten_single_folder(const std::filesystem::path& folder, const std::filesystem::path& shown_as);

// Moves everything from `source` into `target`: folders are merged, files of the
// same names replaced, other files of `target` kept. Links in `target` are
// replaced, never followed. A package file whose place in `target` is a folder
// fails before anything moves (nothing of the folder is deleted, nothing of
// the installation replaced). Otherwise `source` is left empty.
util::Status merge_folder(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace launcher::installer
