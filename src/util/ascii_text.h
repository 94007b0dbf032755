#pragma once
// ASCII text helpers for protocol text (header names, schemes, hex digests):
// only A-Z and a-z fold, whatever the locale; other bytes compare as they are.

#include <string>
#include <string_view>

namespace launcher::util {

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// The text without any of the characters in `blanks` at its start, its end, or both.
std::string_view trim_front(std::string_view text, std::string_view blanks);
std::string_view trim_back(std::string_view text, std::string_view blanks);
std::string_view trim(std::string_view text, std::string_view blanks);

}  // namespace launcher::util
