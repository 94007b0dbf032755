// BZIP2 (method 12): libbz2's streaming decompressor.
#include <bzlib.h>

#include "zip/method_decoders.h"

namespace launcher::zip {

namespace {

struct Bzip2Stream {
  // ready records that init succeeded, so the destructor ends only an initialised stream, on every
  // return path.
  bz_stream bz{};
  bool ready = false;
  ~Bzip2Stream() {
    if (ready) BZ2_bzDecompressEnd(&bz);
  }
};

}  // namespace

util::Status decode_bzip2(EntryInput& in, EntryOutput& out) {
  Bzip2Stream stream;
  if (BZ2_bzDecompressInit(&stream.bz, 0, 0) != BZ_OK) return util::fail("Out of memory for the BZIP2 decoder");
  stream.ready = true;
  bz_stream& bz = stream.bz;

  for (;;) {
    // A new block is fetched only once the previous one is fully consumed, and never after the
    // input is exhausted.
    if (bz.avail_in == 0 && !in.exhausted()) {
      auto block = in.next();
      if (!block) return util::failure_of(block);
      bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(block->data()));
      bz.avail_in = static_cast<unsigned>(block->size());
    }
    auto space = out.space();
    if (!space) return util::failure_of(space);
    bz.next_out = reinterpret_cast<char*>(space->data());
    bz.avail_out = static_cast<unsigned>(space->size());
    // offered keeps the input count from before the call, so a call that consumes nothing and
    // produces nothing can be detected.
    const unsigned offered = bz.avail_in;
    const int result = BZ2_bzDecompress(&bz);
    const std::size_t produced = space->size() - bz.avail_out;
    if (util::Status committed = out.commit(produced); !committed) return committed;
    if (result == BZ_STREAM_END) return util::ok_status();
    if (result == BZ_MEM_ERROR) return util::fail("Out of memory for the BZIP2 decoder");
    if (result != BZ_OK) return in.damaged(result == BZ_DATA_ERROR_MAGIC ? "not a BZIP2 stream" : "invalid data");
    // With no progress at all, exhausted input means the stream was cut short. Otherwise the loop
    // would spin forever, so the entry is reported as damaged.
    if (produced == 0 && bz.avail_in == offered) {
      if (in.exhausted()) return in.truncated();
      return in.damaged("the decoder made no progress");
    }
  }
}

}  // namespace launcher::zip
