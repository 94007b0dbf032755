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

// Receives the uncompressed bytes of an entry piece by piece (at most 4 MiB at a
// time: a small entry comes whole, a large one in pieces of 256 KiB); an error ends
// the read and is passed on unchanged.
using Sink = std::function<util::Status(std::span<const std::byte>)>;

// One archive file, open for reading. Every offset and size in the archive is checked
// against the file before use, and decoders take bounded memory, so a damaged or
// hostile archive gives an error, never a crash, a hang or a huge allocation.
// Entries may be read from several threads at once.
class Archive {
 public:
  // Opens the file and reads its central directory. Fails with the system's text when
  // the file cannot be read, or "Invalid Zip archive: ..." when it is not a whole one.
  static util::Result<std::unique_ptr<Archive>> open(const std::filesystem::path& path);
  virtual ~Archive() = default;

  virtual std::size_t entry_count() const = 0;
  virtual const Entry& entry(std::size_t index) const = 0;

  // Streams the entry's uncompressed data into sink; fails with a clear text naming
  // the entry and the method for an unsupported or encrypted entry or damaged data
  // ("Damaged data in entry 'NAME' (METHOD): ..."), and with exactly
  // "Invalid checksum" when the data decodes but its CRC-32 differs.
  virtual util::Status read_entry(std::size_t index, const Sink& sink) = 0;
};

}  // namespace launcher::zip
