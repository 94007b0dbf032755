#pragma once
// UTF-8 decoding and encoding, one code point at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::util {

struct Utf8Step {
  char32_t code_point;  // U+FFFD when not valid
  std::size_t length;   // bytes taken: the sequence, or the longest start of one that was cut short
  bool valid;
};

// Decodes the sequence at the start of bytes (not empty). An invalid sequence
// takes the longest start of a well-formed sequence (at least one byte), so each
// such part is replaced by one U+FFFD.
Utf8Step decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace launcher::util
