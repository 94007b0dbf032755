// Deflate (method 8): zlib's raw inflate.
#include <zlib.h>

#include "installer/zip/method_decoders.h"

namespace launcher::zip {

namespace {

// Owns the zlib stream. inflateEnd runs only after a successful init, which ready marks.
struct InflateStream {
  z_stream z{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

}  // namespace

Status decode_deflate(EntryInput& in, EntryOutput& out) {
  InflateStream stream;
  // A negative window size selects raw Deflate, with no zlib header or checksum, as ZIP stores it.
  if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK) return fail("Out of memory for the Deflate decoder");
  stream.ready = true;
  z_stream& z = stream.z;

  for (;;) {
    // A new input block is taken only once zlib has used up the previous one.
    if (z.avail_in == 0 && !in.exhausted()) {
      auto block = in.next();
      if (!block) return fail(block.error());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(block->data()));
      z.avail_in = static_cast<uInt>(block->size());
    }
    auto space = out.space();
    if (!space) return fail(space.error());
    z.next_out = reinterpret_cast<Bytef*>(space->data());
    z.avail_out = static_cast<uInt>(space->size());
    const int result = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = space->size() - z.avail_out;
    if (Status committed = out.commit(produced); !committed) return committed;
    if (result == Z_STREAM_END) return ok_status();
    if (result == Z_DATA_ERROR) return in.damaged(z.msg != nullptr ? z.msg : "invalid data");
    if (result == Z_MEM_ERROR) return fail("Out of memory for the Deflate decoder");
    // Z_BUF_ERROR means no progress was possible. It counts as truncation only when nothing came
    // out and the input is exhausted; otherwise the loop tries again.
    if (result == Z_BUF_ERROR && produced == 0 && z.avail_in == 0 && in.exhausted()) return in.truncated();
    if (result != Z_OK && result != Z_BUF_ERROR) return in.damaged("invalid data");
  }
}

}  // namespace launcher::zip
