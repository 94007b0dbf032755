// LZMA (method 14): a 4-byte ZIP header (version, size of the properties), the 5-byte
// LZMA properties, then a raw LZMA1 stream, with or without an end marker.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "zip/lzma_pump.h"
#include "zip/method_decoders.h"

namespace launcher::zip {

namespace {

constexpr std::uint32_t kMinDictionary = 4096;
constexpr std::size_t kPropertiesSize = 5;  // lc/lp/pb byte and 32-bit dictionary size

}  // namespace

util::Status decode_lzma(EntryInput& in, EntryOutput& out) {
  std::array<std::byte, 4> header{};
  if (util::Status read = in.read_exact(header); !read) return read;
  if (load_u16(&header[2]) != kPropertiesSize) return in.damaged("unexpected size of the LZMA properties");
  std::array<std::byte, kPropertiesSize> properties{};
  if (util::Status read = in.read_exact(properties); !read) return read;

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(properties.data()),
                             properties.size()) != LZMA_OK) {
    return in.damaged("invalid LZMA properties");
  }
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // No match reaches further back than the data produced so far, so a dictionary
  // larger than the entry is never needed.
  const std::uint64_t expected = out.expected_size();
  const std::uint64_t needed = std::max<std::uint64_t>(kMinDictionary, expected);
  if (options->dict_size > needed) options->dict_size = static_cast<std::uint32_t>(needed);
  if (options->dict_size > kMaxDecoderMemory) {
    std::free(options);
    return in.damaged("the dictionary needs more memory than allowed");
  }
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*options, expected);

  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters);
  std::free(options);
  if (init == LZMA_MEM_ERROR) return util::fail("Out of memory for the LZMA decoder");
  if (init != LZMA_OK) return in.damaged("unsupported LZMA properties");
  return pump_lzma(stream, in, out);
}

}  // namespace launcher::zip
