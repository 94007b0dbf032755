/*
 * Helpers that a libcurl header callback runs on each raw header line: trimming, spotting the
 * status line and the blank line that closes a head, reading the status code, and matching a
 * header name without regard to ASCII case.
 */
#include "net/header_line.h"

#include "util/ascii_text.h"

namespace launcher::net {

std::string_view trim_header_text(std::string_view line) {
  return util::trim_back(util::trim_front(line, " \t"), " \t\r\n");
}

bool is_status_line(std::string_view line) { return util::starts_with_ignoring_ascii_case(line, "HTTP/"); }

long status_of_status_line(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  long code = 0;
  for (std::size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    code = code * 10 + (line[i] - '0');
    // For example, "HTTP/2 404" gives 404, while four or more digits, as in "HTTP/1.1 1000", give
    // 0.
    if (code > 999) return 0;
  }
  return code;
}

bool is_head_end(std::string_view line) { return trim_header_text(line).empty(); }

bool header_value(std::string_view line, std::string_view name_with_colon, std::string_view& value) {
  if (!util::starts_with_ignoring_ascii_case(line, name_with_colon)) return false;
  value = trim_header_text(line.substr(name_with_colon.size()));
  return true;
}

}  // namespace launcher::net
