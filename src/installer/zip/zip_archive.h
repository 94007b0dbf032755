#pragma once
// Our own ZIP reader: the central directory (ZIP64 included), entries by index in
// central-directory order, and streaming decompression of one entry in bounded
// buffers, with the CRC-32 checked at its end ("Invalid checksum").
// Methods: Stored, Deflate, Deflate64, BZIP2, LZMA, Zstandard, XZ.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"

namespace launcher::zip {

struct Entry {
  std::string name;  // as stored (path separators included)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  // Unix mode bits when the archive was made on Unix (upper 16 bits of the
  // external attributes), else none.
  std::optional<std::uint32_t> unix_mode;

  bool is_directory() const;  // name ends with '/' or '\'
  bool is_symlink() const;    // Unix mode says symbolic link
  bool is_encrypted() const;  // general-purpose flag bit 0
};

// Receives the uncompressed bytes of an entry piece by piece; an error ends the read.
using Sink = std::function<Status(std::span<const std::byte>)>;

class Archive {
 public:
  // Opens the file and reads its central directory.
  static Result<std::unique_ptr<Archive>> open(const std::filesystem::path& path);
  virtual ~Archive() = default;

  virtual std::size_t entry_count() const = 0;
  virtual const Entry& entry(std::size_t index) const = 0;

  // Streams the entry's uncompressed data into sink; fails with a clear text for an
  // unsupported or encrypted entry, damaged data, or "Invalid checksum".
  virtual Status read_entry(std::size_t index, const Sink& sink) = 0;
};

}  // namespace launcher::zip
