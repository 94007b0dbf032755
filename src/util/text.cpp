/*
 * Text formatting built on the UTF-8 decoder. debug_quote escapes a value for messages, utf8_lossy
 * replaces each invalid sequence with U+FFFD, path_text applies that to a path's native bytes, and
 * os_error_text formats an errno message.
 */
#include "util/text.h"

#include <cstdio>
#include <cstring>

#include "util/utf8.h"

namespace launcher::util {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Step step = decode_utf8(text);
    const char32_t c = step.code_point;
    switch (c) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else if (step.valid) {
          out.append(text.substr(0, step.length));
        } else {
          // An invalid sequence decodes to U+FFFD, which lies above 0x9F, so it is written as the
          // replacement character instead of being escaped.
          append_utf8(out, c);
        }
    }
    text.remove_prefix(step.length);
  }
  out += '"';
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Valid bytes are copied as they are, so the output is usually about the size of the input.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8(bytes);
    if (step.valid) {
      out.append(bytes.substr(0, step.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace launcher::util
