/*
 * Implements the block reader over an entry's compressed bytes and the buffered output side that
 * counts, CRC-sums and forwards decoded bytes to the sink; a decoder alternates space() and
 * commit() or calls write(), then ends with finish().
 */
#include "zip/entry_stream.h"

#include <libdeflate.h>

#include <algorithm>
#include <string>

namespace launcher::zip {

namespace {

// libdeflate's CRC-32 (the same sum as zlib's) uses the processor's carry-less
// multiply where there is one, several times faster than zlib 1.2's.
std::uint32_t update_crc(std::uint32_t crc, std::span<const std::byte> bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace

util::Error EntryContext::damaged(std::string_view detail) const {
  std::string text = "Damaged data in entry '";
  text.append(entry_name_).append("' (").append(method_name_).append("): ").append(detail);
  return util::fail(std::move(text));
}

util::Result<std::span<const std::byte>> EntryInput::next() {
  // Reads at most one buffer's worth; once remaining_ is zero, the empty span tells the caller the
  // data is done.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.size()));
  if (count == 0) return std::span<const std::byte>{};
  if (util::Status read = file_.read_exact(offset_, buffer_.first(count)); !read) return util::failure_of(read);
  offset_ += count;
  remaining_ -= count;
  return std::span<const std::byte>(buffer_.first(count));
}

util::Status EntryInput::read_exact(std::span<std::byte> out) {
  // Asking for more than is left of the entry counts as truncated data.
  if (out.size() > remaining_) return truncated();
  if (util::Status read = file_.read_exact(offset_, out); !read) return read;
  offset_ += out.size();
  remaining_ -= out.size();
  return util::ok_status();
}

util::Result<std::span<std::byte>> EntryOutput::space() {
  // Flushing a full buffer first is what keeps the returned span non-empty.
  if (used_ == buffer_.size()) {
    if (util::Status flushed = flush(); !flushed) return util::failure_of(flushed);
  }
  return buffer_.subspan(used_);
}

util::Status EntryOutput::account(std::size_t count) {
  // produced_ never exceeds expected_size_, so the subtraction cannot wrap; e.g. 100 expected and
  // 90 produced allow 10 more.
  if (count > expected_size_ - produced_) return too_much();
  produced_ += count;
  return util::ok_status();
}

util::Status EntryOutput::commit(std::size_t count) {
  if (util::Status counted = account(count); !counted) return counted;
  used_ += count;
  if (used_ == buffer_.size()) return flush();
  return util::ok_status();
}

util::Status EntryOutput::write(std::span<const std::byte> bytes) {
  if (bytes.empty()) return util::ok_status();
  if (util::Status counted = account(bytes.size()); !counted) return counted;
  // Buffered bytes go out first, so the sink and the CRC see the data in order.
  if (util::Status flushed = flush(); !flushed) return flushed;
  crc_ = update_crc(crc_, bytes);
  return sink_(bytes);
}

util::Status EntryOutput::flush() {
  if (used_ == 0) return util::ok_status();
  const std::span<const std::byte> ready = buffer_.first(used_);
  // The buffer counts as empty from here on, even if the sink fails.
  used_ = 0;
  crc_ = update_crc(crc_, ready);
  return sink_(ready);
}

util::Status EntryOutput::finish(std::uint32_t expected_crc) {
  if (util::Status flushed = flush(); !flushed) return flushed;
  // Size is checked before the CRC, so short data reports as damaged rather than as a checksum
  // mismatch.
  if (produced_ != expected_size_) return context_.damaged("data ends before the entry's declared size");
  if (crc_ != expected_crc) return util::fail("Invalid checksum");
  return util::ok_status();
}

}  // namespace launcher::zip
