#include "net/request_url.h"

namespace launcher::net {
namespace {

// Space and the C0 controls, which a browser drops around a typed URL.
bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool needs_encoding(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
}

// Where the path begins: after "scheme://authority", or at 0 when the text has no "://".
std::size_t path_start(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return 0;
  const std::size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  return authority_end == std::string_view::npos ? url.size() : authority_end;
}

}  // namespace

std::string request_url(std::string_view written) {
  std::string_view url = written;
  while (!url.empty() && is_blank_or_control(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_blank_or_control(url.back())) url.remove_suffix(1);
  const std::size_t start = path_start(url);
  std::string out(url.substr(0, start));
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : url.substr(start)) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_encoding(c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

}  // namespace launcher::net
