// Deflate (method 8). An entry that the reader hands over whole (its compressed
// bytes in one block, room for all of its output) is decoded by libdeflate's
// whole-buffer decoder, about twice as fast as zlib's; larger entries stream
// through zlib's raw inflate. When libdeflate refuses the data, zlib decodes the
// same bytes again, so every failure is reported with zlib's precise reason.
#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "zip/method_decoders.h"

namespace launcher::zip {

namespace {

struct InflateStream {
  z_stream z{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

// Streams the entry through zlib; `first` holds compressed bytes already read.
util::Status inflate_streaming(std::span<const std::byte> first, EntryInput& in, EntryOutput& out) {
  InflateStream stream;
  if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK) return util::fail("Out of memory for the Deflate decoder");
  stream.ready = true;
  z_stream& z = stream.z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(first.data()));
  z.avail_in = static_cast<uInt>(first.size());

  for (;;) {
    if (z.avail_in == 0 && !in.exhausted()) {
      auto block = in.next();
      if (!block) return util::failure_of(block);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(block->data()));
      z.avail_in = static_cast<uInt>(block->size());
    }
    auto space = out.space();
    if (!space) return util::failure_of(space);
    z.next_out = reinterpret_cast<Bytef*>(space->data());
    z.avail_out = static_cast<uInt>(space->size());
    const int result = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = space->size() - z.avail_out;
    if (util::Status committed = out.commit(produced); !committed) return committed;
    if (result == Z_STREAM_END) return util::ok_status();
    if (result == Z_DATA_ERROR) return in.damaged(z.msg != nullptr ? z.msg : "invalid data");
    if (result == Z_MEM_ERROR) return util::fail("Out of memory for the Deflate decoder");
    if (result == Z_BUF_ERROR && produced == 0 && z.avail_in == 0 && in.exhausted()) return in.truncated();
    if (result != Z_OK && result != Z_BUF_ERROR) return in.damaged("invalid data");
  }
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, kept for the thread's next entries.
libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor{
      libdeflate_alloc_decompressor()};
  return decompressor.get();
}

}  // namespace

util::Status decode_deflate(EntryInput& in, EntryOutput& out) {
  auto space = out.space();
  if (!space) return util::failure_of(space);
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr || !in.fits_in_one_block() || space->size() < out.expected_size()) {
    return inflate_streaming({}, in, out);
  }

  auto block = in.next();
  if (!block) return util::failure_of(block);
  std::size_t produced = 0;
  std::size_t consumed = 0;
  // The output may not exceed the declared size: libdeflate gets exactly that room.
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor, block->data(), block->size(), space->data(),
                                       static_cast<std::size_t>(out.expected_size()), &consumed, &produced);
  if (result == LIBDEFLATE_SUCCESS) return out.commit(produced);
  return inflate_streaming(*block, in, out);
}

}  // namespace launcher::zip
