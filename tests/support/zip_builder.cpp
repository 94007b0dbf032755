/*
 * Writes a ZIP archive byte by byte: local headers and data go straight into the archive, while
 * central records collect in a second buffer that is appended with the end record once all local
 * offsets are known.
 */
#include "support/zip_builder.h"

namespace launcher::zip::testing {

namespace {

// Writes the low 16 bits little-endian; higher bits are dropped, so 0x12345 writes 45 23.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::string assemble_zip(const std::vector<RawEntry>& entries) {
  std::string archive;
  std::string directory;
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& entry : entries) {
    // 0xFFFFFFFF itself also needs ZIP64, as that value in the 32-bit field means the size is in
    // the extra field; 5 GiB writes 0xFFFFFFFF here and 0x40000000, then 1, in the extra.
    const bool zip64 = entry.uncompressed_size >= 0xFFFFFFFF;
    const std::uint32_t uncompressed = zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.uncompressed_size);
    std::string extra;
    if (zip64) {
      put16(extra, 0x0001);
      put16(extra, 8);
      put32(extra, static_cast<std::uint32_t>(entry.uncompressed_size));
      put32(extra, static_cast<std::uint32_t>(entry.uncompressed_size >> 32));
    }
    // at() throws std::out_of_range unless shares_data_of names an earlier entry; since shared
    // offsets are pushed too, a chain of shares resolves to the first entry's header.
    const auto offset =
        entry.shares_data_of ? offsets.at(*entry.shares_data_of) : static_cast<std::uint32_t>(archive.size());
    offsets.push_back(offset);
    if (!entry.shares_data_of) {
      put32(archive, 0x04034b50);
      put16(archive, 63);
      put16(archive, entry.flags);
      put16(archive, entry.method);
      put32(archive, 0);  // time and date
      put32(archive, entry.crc32);
      put32(archive, static_cast<std::uint32_t>(entry.data.size()));
      put32(archive, uncompressed);
      put16(archive, static_cast<std::uint32_t>(entry.name.size()));
      put16(archive, static_cast<std::uint32_t>(extra.size()));
      archive += entry.name;
      archive += extra;
      archive += entry.data;
    }

    // Written with this entry's own name and extra, even when the offset points at another entry's
    // local header.
    put32(directory, 0x02014b50);
    put16(directory, entry.made_by);
    put16(directory, 63);
    put16(directory, entry.flags);
    put16(directory, entry.method);
    put32(directory, 0);
    put32(directory, entry.crc32);
    put32(directory, static_cast<std::uint32_t>(entry.data.size()));
    put32(directory, uncompressed);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, static_cast<std::uint32_t>(extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.external_attributes);
    put32(directory, offset);
    directory += entry.name;
    directory += extra;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  // Entries on this disk and in total, each cut to 16 bits.
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace launcher::zip::testing
