#pragma once
// Reading the raw header lines that libcurl hands to a header callback.

#include <cstddef>
#include <string>
#include <string_view>

#include "download/package_version.h"

namespace launcher {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// The line without the blanks around it and its line end.
inline std::string_view trim_header_text(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// True for a status line ("HTTP/1.1 200 OK"), which begins a new answer.
inline bool is_status_line(std::string_view line) { return starts_with_ignoring_case(line, "HTTP/"); }

// When the line holds the header `name_with_colon` ("content-length:"), sets
// value to its trimmed value and returns true.
inline bool header_value(std::string_view line, std::string_view name_with_colon, std::string_view& value) {
  if (!starts_with_ignoring_case(line, name_with_colon)) return false;
  value = trim_header_text(line.substr(name_with_colon.size()));
  return true;
}

// Keeps the line's value when it is an ETag or Last-Modified header.
inline void read_validator_header(std::string_view line, AnswerValidators& validators) {
  std::string_view value;
  if (header_value(line, "etag:", value)) {
    validators.etag = std::string(value);
  } else if (header_value(line, "last-modified:", value)) {
    validators.last_modified = std::string(value);
  }
}

}  // namespace launcher
