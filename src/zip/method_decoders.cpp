/*
 * Maps ZIP method ids to names and decoders through a fixed table that is searched in order. Ids
 * the reader recognises but cannot decode keep a null decoder, so callers can still report them by
 * name.
 */
#include "zip/method_decoders.h"

#include <array>

namespace launcher::zip {

namespace {

// Method ids of the ZIP application note (APPNOTE 4.4.5 and the WinZip AES marker).
constexpr std::array kMethods{
    Method{0, "Stored", decode_stored},
    Method{1, "Shrink", nullptr},
    Method{2, "Reduce", nullptr},
    Method{3, "Reduce", nullptr},
    Method{4, "Reduce", nullptr},
    Method{5, "Reduce", nullptr},
    Method{6, "Implode", nullptr},
    Method{8, "Deflate", decode_deflate},
    Method{9, "Deflate64", decode_deflate64},
    Method{10, "PKWARE DCL Implode", nullptr},
    Method{12, "BZIP2", decode_bzip2},
    Method{14, "LZMA", decode_lzma},
    Method{16, "IBM z/OS CMPSC", nullptr},
    Method{18, "IBM TERSE", nullptr},
    Method{19, "IBM LZ77 z", nullptr},
    Method{20, "Zstandard (old id 20)", nullptr},
    Method{93, "Zstandard", decode_zstd},
    Method{94, "MP3", nullptr},
    Method{95, "XZ", decode_xz},
    Method{96, "JPEG", nullptr},
    Method{97, "WavPack", nullptr},
    Method{98, "PPMd", nullptr},
    Method{99, "AES encryption", nullptr},
};

}  // namespace

const Method* find_method(std::uint16_t id) {
  for (const Method& method : kMethods) {
    // The first match wins. An id missing from the table, such as 7 or 77, falls through to null.
    if (method.id == id) return &method;
  }
  return nullptr;
}

std::string method_name(std::uint16_t id) {
  if (const Method* method = find_method(id)) return method->name;
  // An unnamed id falls back to its number, so id 77 gives "method 77". The four Reduce ids 2 to 5
  // all give the same name.
  return "method " + std::to_string(id);
}

}  // namespace launcher::zip
