#pragma once
// Replacing a file whole: the content goes to a temporary file beside it, which
// then takes the file's name in one rename. A failed write never leaves a damaged
// file behind under the real name; the content and the rename are flushed to disk.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace launcher::platform {

// Fails with the file system's message ("{} (os error {})").
util::Status write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0666);

}  // namespace launcher::platform
