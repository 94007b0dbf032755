#pragma once
// The compression methods the reader knows by name, and a decoder for each one it
// supports. Each decoder lives in its own file; all share this signature.

#include <cstdint>
#include <string>

#include "zip/entry_stream.h"

namespace launcher::zip {

// The most memory a decoder may take for its window or dictionary, whatever an
// entry's headers ask for (7-Zip's largest LZMA dictionary for ZIP is 1536 MiB at -mx9
// only when asked; its defaults stay far below this).
inline constexpr std::uint64_t kMaxDecoderMemory = std::uint64_t{1} << 30;

// Decodes all of the entry's compressed bytes into `out`; the caller checks size and CRC.
using DecodeFunction = util::Status (*)(EntryInput& in, EntryOutput& out);

struct Method {
  std::uint16_t id;
  const char* name;
  DecodeFunction decode;  // null when the method is known but not supported
};

// The method's entry in the table, or null for an id the table does not name.
const Method* find_method(std::uint16_t id);
// "Deflate", "LZMA", ...; "method 77" for an id without a name.
std::string method_name(std::uint16_t id);

util::Status decode_stored(EntryInput& in, EntryOutput& out);
util::Status decode_deflate(EntryInput& in, EntryOutput& out);
util::Status decode_deflate64(EntryInput& in, EntryOutput& out);
util::Status decode_bzip2(EntryInput& in, EntryOutput& out);
util::Status decode_lzma(EntryInput& in, EntryOutput& out);
util::Status decode_zstd(EntryInput& in, EntryOutput& out);
util::Status decode_xz(EntryInput& in, EntryOutput& out);

}  // namespace launcher::zip
