#pragma once
// Text helpers used across the native side.

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::util {

// The quoted, escaped form of a value in messages: the text in double quotes, with
// quotation marks and reverse solidi preceded by a reverse solidus; control
// characters as \n, \r, \t, \0 or \u{..}.
std::string debug_quote(std::string_view text);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text, with parts that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The message of an errno value, as "{} (os error {})".
std::string os_error_text(int error_number);

}  // namespace launcher::util
