#pragma once
// Read-only access to the archive file by position (pread), so that several readers
// never share a file position and large blocks go straight into caller buffers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "util/result.h"

namespace launcher::zip {

class ArchiveFile {
 public:
  static util::Result<std::unique_ptr<ArchiveFile>> open(const std::filesystem::path& path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  std::uint64_t size() const { return size_; }

  // Fills all of `out` from `offset`; fails when the file ends first or cannot be read.
  util::Status read_exact(std::uint64_t offset, std::span<std::byte> out) const;

 private:
  ArchiveFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// Reads a region of the archive front to back through a buffer, for the central
// directory: many small records, read with few system calls.
class SequentialReader {
 public:
  SequentialReader(const ArchiveFile& file, std::uint64_t offset, std::uint64_t size);

  std::uint64_t remaining() const { return end_ - position_; }
  // Fills `out` with the next bytes; fails when the region ends first.
  util::Status read(std::span<std::byte> out);
  util::Status skip(std::uint64_t count);

 private:
  const ArchiveFile& file_;
  std::uint64_t position_;  // file offset of the next byte handed out
  std::uint64_t end_;
  std::unique_ptr<std::byte[]> buffer_;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_size_ = 0;
};

// Little-endian fields of ZIP records.
inline std::uint16_t load_u16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}
inline std::uint32_t load_u32(const std::byte* p) {
  return static_cast<std::uint32_t>(load_u16(p)) | static_cast<std::uint32_t>(load_u16(p + 2)) << 16;
}
inline std::uint64_t load_u64(const std::byte* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | static_cast<std::uint64_t>(load_u32(p + 4)) << 32;
}

}  // namespace launcher::zip
