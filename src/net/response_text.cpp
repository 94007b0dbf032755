/*
 * Turns a response body into UTF-8. A byte-order mark wins, then the charset parameter parsed from
 * the Content-Type value, then UTF-8, and text_encoding does the decoding.
 */
#include "net/response_text.h"

#include "net/text_encoding.h"
#include "util/ascii_text.h"

namespace launcher::net {
namespace {

constexpr std::string_view kBlanks = " \t";

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  std::string_view media_type = util::trim(content_type.substr(0, pos), kBlanks);
  std::size_t slash = media_type.find('/');
  // "text/", "/plain" or "text" is not a media type, so no charset is read from it.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == media_type.size()) return std::nullopt;

  // Parameters: "; name=value" or "; name=\"quoted value\"".
  while (pos != std::string_view::npos) {
    std::size_t name_end = content_type.find_first_of("=;", pos + 1);
    if (name_end == std::string_view::npos) break;
    std::string_view name = util::trim(content_type.substr(pos + 1, name_end - pos - 1), kBlanks);
    // A parameter with no '=' before the next ';' is skipped.
    if (content_type[name_end] == ';') {
      pos = name_end;
      continue;
    }
    std::size_t at = name_end + 1;
    while (at < content_type.size() && (content_type[at] == ' ' || content_type[at] == '\t')) ++at;
    std::string value;
    if (at < content_type.size() && content_type[at] == '"') {
      for (++at; at < content_type.size() && content_type[at] != '"'; ++at) {
        // A backslash keeps the next byte as it is, so an escaped quote does not end the value.
        if (content_type[at] == '\\' && at + 1 < content_type.size()) ++at;
        value += content_type[at];
      }
      pos = content_type.find(';', at);
    } else {
      pos = content_type.find(';', at);
      value = util::trim(content_type.substr(at, pos == std::string_view::npos ? pos : pos - at), kBlanks);
    }
    // The first charset parameter wins; for example, "text/html; a=1; charset = latin1" gives
    // latin1.
    if (util::equals_ignoring_ascii_case(name, "charset")) return value;
  }
  return std::nullopt;
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  if (auto mark = sniff_byte_order_mark(body)) return decode_text(body.substr(mark->second), mark->first);
  std::optional<TextEncoding> encoding;
  if (auto charset = content_type_charset(content_type)) encoding = encoding_for_label(*charset);
  // An unknown label such as "foo" falls back to UTF-8, the same as a missing charset.
  if (!encoding) encoding = encoding_for_label("utf-8");
  return decode_text(body, *encoding);
}

}  // namespace launcher::net
