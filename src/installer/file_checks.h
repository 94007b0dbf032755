#pragma once
// Small file-system questions the installer asks in several places.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace launcher::installer {

// True when the path's attributes can be read (links followed); a folder counts
// as well as a file.
bool attributes_readable(const std::filesystem::path& path);

// The file system's message of an error code: "{} (os error {})".
std::string fs_message(const std::error_code& error);

// The failure of one entry of the package, naming it: "{name:?}: {reason}".
util::Error entry_failure(std::string_view entry_name, const std::string& reason);

// The path as text when it is valid UTF-8, else the empty text.
std::string text_or_empty(const std::filesystem::path& path);

}  // namespace launcher::installer
