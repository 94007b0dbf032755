#pragma once
// Reading the raw header lines that libcurl hands to a header callback.

#include <string_view>

namespace launcher::net {

// The line without the blanks around it and its line end.
std::string_view trim_header_text(std::string_view line);

// True for a status line ("HTTP/1.1 200 OK"), which begins a new answer.
bool is_status_line(std::string_view line);

// The status code of a status line ("HTTP/1.1 404 Not Found", "HTTP/2 404");
// 0 when it has none of at most three digits.
long status_of_status_line(std::string_view line);

// True for the empty line that ends an answer's head.
bool is_head_end(std::string_view line);

// When the line holds the header `name_with_colon` ("content-length:"), sets
// value to its trimmed value and returns true.
bool header_value(std::string_view line, std::string_view name_with_colon, std::string_view& value);

}  // namespace launcher::net
