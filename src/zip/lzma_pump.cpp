/*
 * Feeds an initialised liblzma stream from the entry's input blocks into the output's buffer space
 * until liblzma reports the end of the stream, then ends the stream whatever the outcome. pump
 * refills the input only after liblzma has used up the previous block, and it asks for fresh
 * output space on every turn. It commits what was written before it looks at the result, so bytes
 * decoded on the last call still reach the sink. liblzma error codes become damaged-data texts.
 */
#include "zip/lzma_pump.h"

namespace launcher::zip {

namespace {

const char* lzma_failure(lzma_ret result) {
  switch (result) {
    case LZMA_FORMAT_ERROR:
      return "not an XZ stream";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_DATA_ERROR:
      return "invalid data";
    case LZMA_BUF_ERROR:
      return "compressed data ends too early";
    case LZMA_MEMLIMIT_ERROR:
      return "the stream needs more memory than allowed";
    case LZMA_UNSUPPORTED_CHECK:
      return "unsupported integrity check";
    default:
      return "decoder failure";
  }
}

util::Status pump(lzma_stream& stream, EntryInput& in, EntryOutput& out) {
  for (;;) {
    if (stream.avail_in == 0 && !in.exhausted()) {
      auto block = in.next();
      if (!block) return util::failure_of(block);
      stream.next_in = reinterpret_cast<const std::uint8_t*>(block->data());
      stream.avail_in = block->size();
    }
    auto space = out.space();
    if (!space) return util::failure_of(space);
    stream.next_out = reinterpret_cast<std::uint8_t*>(space->data());
    stream.avail_out = space->size();
    // LZMA_FINISH is used once no further input blocks remain, so liblzma treats the data as
    // complete and can report a stream that stops short.
    const lzma_ret result = lzma_code(&stream, in.exhausted() ? LZMA_FINISH : LZMA_RUN);
    // Committing before the result check keeps the output of the call that returns LZMA_STREAM_END
    // or an error.
    if (util::Status committed = out.commit(space->size() - stream.avail_out); !committed) return committed;
    if (result == LZMA_STREAM_END) return util::ok_status();
    if (result == LZMA_MEM_ERROR) return util::fail("Out of memory for the LZMA decoder");
    if (result != LZMA_OK) return in.damaged(lzma_failure(result));
  }
}

}  // namespace

// lzma_end runs on every path, success or failure, so callers must not end the stream themselves.
util::Status pump_lzma(lzma_stream& stream, EntryInput& in, EntryOutput& out) {
  util::Status status = pump(stream, in, out);
  lzma_end(&stream);
  return status;
}

}  // namespace launcher::zip
