/*
 * Builds a game folder name by keeping Unicode letters, numbers, blanks, hyphens and low lines,
 * then dropping blanks, falling back from the name to the id to "Game".
 */
#include "installer/folder_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace launcher::installer {
namespace {

bool is_letter_or_number(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string keep_name_chars(std::string_view name) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative code point for a malformed sequence and has already moved i past
    // it, so those bytes are skipped without looping.
    if (c < 0) continue;  // not UTF-8: dropped
    // The character's own UTF-8 bytes are copied, so "Half-Life 2" is kept whole and sanitizes to
    // "Half-Life2".
    if (c == ' ' || c == '-' || c == '_' || is_letter_or_number(c)) kept.append(name.substr(start, i - start));
  }
  return kept;
}

std::string sanitize_name(std::string_view name) {
  std::string folder;
  for (char c : keep_name_chars(name))
    if (c != ' ') folder += c;
  return folder;
}

std::string game_folder_name(std::string_view game_name, std::string_view game_id) {
  if (std::string folder = sanitize_name(game_name); !folder.empty()) return folder;
  if (std::string folder = sanitize_name(game_id); !folder.empty()) return folder;
  return "Game";
}

}  // namespace launcher::installer
