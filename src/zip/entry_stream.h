#pragma once
// The two ends every method decoder works between: the entry's compressed bytes, read
// from the archive in large blocks, and its uncompressed bytes, gathered in a buffer,
// counted, CRC-summed and handed to the sink. Both buffers are fixed in size, so memory
// does not grow with the entry.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zip/archive_file.h"
#include "zip/zip_archive.h"

namespace launcher::zip {

// Names the entry and its method in failures that the data itself causes.
class EntryContext {
 public:
  EntryContext(std::string_view entry_name, std::string_view method_name)
      : entry_name_(entry_name), method_name_(method_name) {}
  util::Error damaged(std::string_view detail) const;

 private:
  std::string_view entry_name_;
  std::string_view method_name_;
};

class EntryInput {
 public:
  EntryInput(const ArchiveFile& file, std::uint64_t offset, std::uint64_t size, std::span<std::byte> buffer,
             const EntryContext& context)
      : file_(file), offset_(offset), remaining_(size), buffer_(buffer), context_(context) {}

  // The next block of compressed bytes, empty once every byte was handed out.
  util::Result<std::span<const std::byte>> next();
  bool exhausted() const { return remaining_ == 0; }
  // True when next() hands out all that is left in one block.
  bool fits_in_one_block() const { return remaining_ <= buffer_.size(); }
  std::uint64_t remaining() const { return remaining_; }
  // Reads exactly out.size() bytes (for small headers at the start of the data).
  util::Status read_exact(std::span<std::byte> out);

  util::Error damaged(std::string_view detail) const { return context_.damaged(detail); }
  util::Error truncated() const { return damaged("compressed data ends too early"); }

 private:
  const ArchiveFile& file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::span<std::byte> buffer_;
  const EntryContext& context_;
};

class EntryOutput {
 public:
  EntryOutput(const Sink& sink, std::uint64_t expected_size, std::span<std::byte> buffer, const EntryContext& context)
      : sink_(sink), expected_size_(expected_size), buffer_(buffer), context_(context) {}

  // Free room in the buffer for a decoder to write into; never empty.
  util::Result<std::span<std::byte>> space();
  // Takes the first `count` bytes written into space().
  util::Status commit(std::size_t count);
  // Passes bytes on without copying them into the buffer (Stored entries).
  util::Status write(std::span<const std::byte> bytes);
  // Hands out what is buffered, then checks the size and the CRC-32.
  util::Status finish(std::uint32_t expected_crc);

  // The failure of an entry whose data decodes to more than its declared size.
  util::Error too_much() const { return context_.damaged("more data than the entry's declared size"); }

  // True once the declared size has been produced.
  bool complete() const { return produced_ == expected_size_; }
  std::uint64_t produced() const { return produced_; }
  std::uint64_t expected_size() const { return expected_size_; }

 private:
  util::Status flush();
  util::Status account(std::size_t count);

  const Sink& sink_;
  std::uint64_t expected_size_;
  std::span<std::byte> buffer_;
  std::size_t used_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  const EntryContext& context_;
};

}  // namespace launcher::zip
