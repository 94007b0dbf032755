#pragma once
// Two questions the installer asks of a path in several places: can its
// attributes be read, and what is it as text.

#include <filesystem>
#include <string>

namespace launcher::installer {

// True when the path's attributes can be read (links followed); a folder counts
// as well as a file.
bool attributes_readable(const std::filesystem::path& path);

// The path as text when it is valid UTF-8, else the empty text.
std::string text_or_empty(const std::filesystem::path& path);

}  // namespace launcher::installer
