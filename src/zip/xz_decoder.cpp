// XZ (method 95): one .xz stream, integrity check included.
#include "zip/lzma_pump.h"
#include "zip/method_decoders.h"

namespace launcher::zip {

util::Status decode_xz(EntryInput& in, EntryOutput& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_stream_decoder(&stream, kMaxDecoderMemory, 0);
  if (init != LZMA_OK) return util::fail("Out of memory for the XZ decoder");
  return pump_lzma(stream, in, out);
}

}  // namespace launcher::zip
