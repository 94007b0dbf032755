#pragma once
// Text encodings as web clients know them: the WHATWG encoding labels, and
// decoding of bytes in one of those encodings to UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace launcher::net {

struct TextEncoding {
  std::string_view name;        // the WHATWG name, e.g. "windows-1252"
  std::string_view iconv_name;  // empty: decoded by our own code, not iconv
};

// The encoding a label names, after trimming ASCII whitespace and ignoring ASCII
// case ("latin1", " UTF-8 "); none for a label the web does not know.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

// The encoding's text as UTF-8: bytes that do not decode become U+FFFD.
std::string decode_text(std::string_view bytes, const TextEncoding& encoding);

// The encoding named by a byte-order mark at the start of the bytes, with the
// mark's length; none when there is no mark.
std::optional<std::pair<TextEncoding, std::size_t>> sniff_byte_order_mark(std::string_view bytes);

}  // namespace launcher::net
