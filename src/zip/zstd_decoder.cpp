// Zstandard (method 93): libzstd's streaming decompressor; several frames may follow
// one another.
#include <zstd.h>

#include <bit>

#include "zip/method_decoders.h"

namespace launcher::zip {

namespace {

// Owns the decompression context, which is null if creation failed. The destructor frees it on
// every return path of decode_zstd.
struct ZstdContext {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~ZstdContext() { ZSTD_freeDCtx(context); }
};

}  // namespace

util::Status decode_zstd(EntryInput& in, EntryOutput& out) {
  ZstdContext zstd;
  if (zstd.context == nullptr) return util::fail("Out of memory for the Zstandard decoder");
  // countr_zero of 1 << 30 is 30, so a frame that asks for a window above 1 GiB fails as an error
  // instead of allocating.
  ZSTD_DCtx_setParameter(zstd.context, ZSTD_d_windowLogMax, std::countr_zero(kMaxDecoderMemory));

  ZSTD_inBuffer input{nullptr, 0, 0};
  for (;;) {
    // A new block is fetched only when the previous one is fully used. input keeps its position
    // across loop turns.
    if (input.pos == input.size && !in.exhausted()) {
      auto block = in.next();
      if (!block) return util::failure_of(block);
      input = {block->data(), block->size(), 0};
    }
    auto space = out.space();
    if (!space) return util::failure_of(space);
    ZSTD_outBuffer output{space->data(), space->size(), 0};
    const std::size_t consumed_before = input.pos;
    // Zero once a frame is complete and all of its data was handed out.
    const std::size_t hint = ZSTD_decompressStream(zstd.context, &output, &input);
    if (ZSTD_isError(hint)) return in.damaged(ZSTD_getErrorName(hint));
    if (util::Status committed = out.commit(output.pos); !committed) return committed;
    // Success needs a finished frame (hint 0) and no input left, so bytes after one frame are
    // decoded as the next frame.
    const bool input_done = input.pos == input.size && in.exhausted();
    if (hint == 0 && input_done) return util::ok_status();
    // Without this check a call that moves no bytes either way would repeat forever. With no input
    // left it means truncation; otherwise it means damage.
    if (output.pos == 0 && input.pos == consumed_before) {
      return input_done ? in.truncated() : in.damaged("the decoder made no progress");
    }
  }
}

}  // namespace launcher::zip
