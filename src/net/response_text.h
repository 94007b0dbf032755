#pragma once
// The body of an HTTP response as text, the way web clients read it.

#include <optional>
#include <string>
#include <string_view>

namespace launcher::net {

// The value of the charset parameter of a Content-Type header value
// ("text/plain; charset=\"utf-8\"" gives utf-8); none when the value is not a
// media type or has no charset.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The body as UTF-8: a byte-order mark (EF BB BF, FF FE, FE FF) decides the
// encoding and is removed; otherwise the Content-Type's charset names it, UTF-8
// when missing or not a known label. Bytes that do not decode become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace launcher::net
