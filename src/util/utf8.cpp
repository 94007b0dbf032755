/*
 * Decodes and encodes UTF-8 one code point at a time. decode_utf8 checks the lead byte's range and
 * narrows the allowed second byte, so overlong forms, surrogates and code points above U+10FFFF
 * are invalid. is_valid_utf8 walks a text with it, and append_utf8 turns a code point back into
 * bytes.
 */
#include "util/utf8.h"

namespace launcher::util {

Utf8Step decode_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The first byte is read without a size check, so bytes must not be empty.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;  // no overlong forms
    if (lead == 0xED) second_max = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;  // no overlong forms
    if (lead == 0xF4) second_max = 0x8F;  // nothing above U+10FFFF
  } else {
    // Bytes 0x80-0xC1 and 0xF5-0xFF start no sequence, so exactly one byte is consumed.
    return {0xFFFD, 1, false};
  }

  for (std::size_t i = 1; i <= needed; ++i) {
    const unsigned char min = i == 1 ? second_min : 0x80;
    const unsigned char max = i == 1 ? second_max : 0xBF;
    // A bad or missing byte at index i ends the step with length i. Only the well-formed start is
    // consumed, and the offending byte is decoded again on the next step. Example: E2 82 41 gives
    // U+FFFD with length 2, then 'A'.
    if (i >= bytes.size() || byte(i) < min || byte(i) > max) return {0xFFFD, i, false};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  return {code_point, needed + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace launcher::util
