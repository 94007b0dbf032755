/*
 * Finds the end of central directory record by scanning the file's tail. When a ZIP64 locator sits
 * directly in front of that record, it follows the locator to the ZIP64 end record instead. From
 * whichever record wins it takes the directory's entry count, size and offset.
 * read_central_directory then reads each central header in turn from a SequentialReader over the
 * directory's bytes, widening saturated fields from the ZIP64 extra field and shifting every local
 * header offset by any data found before the archive. Last, the parsed count is compared with the
 * recorded one and the entries' byte ranges are checked for overlap.
 */
#include "zip/central_directory.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <string>

namespace launcher::zip {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;

// Sizes of the records' fixed parts; names, extra fields and comments follow them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderMinimum = 30;  // the fixed part of a local header
constexpr std::size_t kMaxCommentSize = 0xFFFF;

constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Host numbers from the high byte of the "version made by" field; only these two make
// read_central_header keep a Unix mode.
constexpr std::uint32_t kUnixHost = 3;
constexpr std::uint32_t kMacOsXHost = 19;

util::Error not_a_zip() { return util::fail("Invalid Zip archive: end of central directory record not found"); }

// Where the central directory lies, as found by locate_directory; read_central_directory derives
// the prefix from end_position, size and offset.
struct DirectoryLocation {
  std::uint64_t entry_count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;        // as recorded in the end record
  std::uint64_t end_position = 0;  // where the records after the directory begin
  // Set when the values came from the ZIP64 end record; the recorded count must then match
  // exactly, with no modulo 65536 allowance.
  bool zip64 = false;
};

// Finds the end record: the last signature whose comment reaches exactly the end of the
// file, or else the last one whose comment fits inside the file.
util::Result<std::uint64_t> find_end_record(const ArchiveFile& file, std::vector<std::byte>& tail) {
  if (file.size() < kEndSize) return not_a_zip();
  // The comment length is a 16-bit field, so the end record lies within the last kEndSize +
  // kMaxCommentSize bytes, which bounds the tail read.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file.size(), kEndSize + kMaxCommentSize);
  const std::uint64_t tail_offset = file.size() - tail_size;
  tail.resize(static_cast<std::size_t>(tail_size));
  if (util::Status read = file.read_exact(tail_offset, tail); !read) return util::failure_of(read);

  std::optional<std::uint64_t> fallback;
  // Walks backward from the last position where a whole record fits, so the first exact match
  // found is the one nearest the end; at + 20 is the record's comment length field.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (load_u32(&tail[at]) != kEndSignature) continue;
    const std::size_t comment = load_u16(&tail[at + 20]);
    // Bytes between the record's end and the tail's end; e.g. a record at tail position 100 in a
    // 130-byte tail leaves 8, so a comment length of 8 is an exact match.
    const std::size_t after = tail.size() - at - kEndSize;
    if (comment == after) return tail_offset + at;
    // Only the first candidate seen, the one nearest the end, becomes the fallback; a comment
    // length larger than the bytes left rules a position out.
    if (comment < after && !fallback) fallback = tail_offset + at;
  }
  if (fallback) return *fallback;
  return not_a_zip();
}

// Reads the fixed end record at the found offset, then takes the ZIP64 end record's 64-bit values
// instead when a locator precedes it.
util::Result<DirectoryLocation> locate_directory(const ArchiveFile& file) {
  std::vector<std::byte> tail;
  auto end_found = find_end_record(file, tail);
  if (!end_found) return util::failure_of(end_found);
  const std::uint64_t end_offset = *end_found;

  std::array<std::byte, kEndSize> end{};
  if (util::Status read = file.read_exact(end_offset, end); !read) return util::failure_of(read);
  const std::uint16_t disk = load_u16(&end[4]);
  const std::uint16_t directory_disk = load_u16(&end[6]);
  DirectoryLocation location;
  // Total entry count, directory size and directory offset; with ZIP64 these may be saturated
  // placeholders that the ZIP64 record replaces.
  location.entry_count = load_u16(&end[10]);
  location.size = load_u32(&end[12]);
  location.offset = load_u32(&end[16]);
  location.end_position = end_offset;

  // A ZIP64 locator sits right before the end record and points at the ZIP64 end record.
  if (end_offset >= kZip64LocatorSize) {
    std::array<std::byte, kZip64LocatorSize> locator{};
    if (util::Status read = file.read_exact(end_offset - kZip64LocatorSize, locator); !read)
      return util::failure_of(read);
    if (load_u32(&locator[0]) == kZip64LocatorSignature) {
      const std::uint64_t record_offset = load_u64(&locator[8]);
      // The disk holding the ZIP64 end record must be 0 and the total disk count at most 1.
      if (load_u32(&locator[4]) != 0 || load_u32(&locator[16]) > 1) {
        return util::fail("Multi-disk Zip archives are not supported");
      }
      // The ZIP64 end record must fit wholly before the locator; the first test keeps the
      // subtraction in the second from wrapping.
      if (record_offset > end_offset - kZip64LocatorSize ||
          end_offset - kZip64LocatorSize - record_offset < kZip64EndSize) {
        return util::fail("Invalid Zip archive: ZIP64 end of central directory record out of range");
      }
      std::array<std::byte, kZip64EndSize> record{};
      if (util::Status read = file.read_exact(record_offset, record); !read) return util::failure_of(read);
      if (load_u32(&record[0]) != kZip64EndSignature) {
        return util::fail("Invalid Zip archive: ZIP64 end of central directory record not found");
      }
      // Both this disk's number and the directory's start disk must be 0.
      if (load_u32(&record[16]) != 0 || load_u32(&record[20]) != 0) {
        return util::fail("Multi-disk Zip archives are not supported");
      }
      location.entry_count = load_u64(&record[32]);
      location.size = load_u64(&record[40]);
      location.offset = load_u64(&record[48]);
      // With ZIP64 the directory ends where the ZIP64 end record starts, not at the classic end
      // record.
      location.end_position = record_offset;
      location.zip64 = true;
      return location;
    }
  }
  // Reached only without ZIP64; 0xFFFF is accepted as the placeholder a ZIP64 writer stores.
  if ((disk != 0 && disk != 0xFFFF) || (directory_disk != 0 && directory_disk != 0xFFFF)) {
    return util::fail("Multi-disk Zip archives are not supported");
  }
  return location;
}

// The ZIP64 extended information field holds, in this order, only the values whose
// 32-bit (or 16-bit) fields in the header are saturated.
util::Status apply_zip64_extra(std::span<const std::byte> extra, Entry& entry, std::uint32_t disk_start,
                               std::uint32_t raw_uncompressed, std::uint32_t raw_compressed, std::uint32_t raw_offset) {
  // Walks the extra field as (id, size, data) records and stops after the first ZIP64 one; without
  // one, saturated values stay 0xFFFFFFFF and no error is raised.
  while (extra.size() >= 4) {
    const std::uint16_t id = load_u16(&extra[0]);
    const std::size_t size = load_u16(&extra[2]);
    if (size > extra.size() - 4) break;  // a damaged extra field ends the list
    std::span<const std::byte> data = extra.subspan(4, size);
    extra = extra.subspan(4 + size);
    if (id != kZip64ExtraId) continue;

    // Consumes the next 8-byte value, failing when the field ends early.
    auto take = [&data](std::uint64_t& field) {
      if (data.size() < 8) return false;
      field = load_u64(data.data());
      data = data.subspan(8);
      return true;
    };
    // Once one value is missing, && skips the later takes, so none reads past a short field.
    bool complete = true;
    if (raw_uncompressed == 0xFFFFFFFF) complete = complete && take(entry.uncompressed_size);
    if (raw_compressed == 0xFFFFFFFF) complete = complete && take(entry.compressed_size);
    if (raw_offset == 0xFFFFFFFF) complete = complete && take(entry.local_header_offset);
    // The disk start takes 4 bytes here and may be absent; a shorter remainder leaves the 0xFFFF
    // placeholder, which the check below accepts.
    if (complete && disk_start == 0xFFFF && data.size() >= 4) disk_start = load_u32(data.data());
    if (!complete) return util::fail("Invalid Zip archive: ZIP64 extra field of '" + entry.name + "' is too short");
    break;
  }
  // Any disk number other than 0 or the placeholder, from the header or the extra field, means a
  // multi-disk archive.
  if (disk_start != 0 && disk_start != 0xFFFF) return util::fail("Multi-disk Zip archives are not supported");
  return util::ok_status();
}

// Reads one 46-byte central header, then its name, extra field and comment, leaving the reader at
// the next header; scratch is reused across calls for the extra field.
util::Result<Entry> read_central_header(SequentialReader& reader, std::vector<std::byte>& scratch) {
  std::array<std::byte, kCentralHeaderSize> header{};
  if (util::Status read = reader.read(header); !read) return util::failure_of(read);
  if (load_u32(&header[0]) != kCentralHeaderSignature) {
    return util::fail("Invalid Zip archive: invalid central directory header");
  }
  const std::uint16_t made_by = load_u16(&header[4]);
  Entry entry;
  entry.flags = load_u16(&header[8]);
  entry.method = load_u16(&header[10]);
  entry.crc32 = load_u32(&header[16]);
  const std::uint32_t raw_compressed = load_u32(&header[20]);
  const std::uint32_t raw_uncompressed = load_u32(&header[24]);
  const std::size_t name_size = load_u16(&header[28]);
  const std::size_t extra_size = load_u16(&header[30]);
  const std::size_t comment_size = load_u16(&header[32]);
  const std::uint16_t disk_start = load_u16(&header[34]);
  const std::uint32_t external_attributes = load_u32(&header[38]);
  const std::uint32_t raw_offset = load_u32(&header[42]);
  // The 32-bit values stay as stored unless they are saturated and present in the ZIP64 extra
  // field.
  entry.compressed_size = raw_compressed;
  entry.uncompressed_size = raw_uncompressed;
  entry.local_header_offset = raw_offset;

  entry.name.resize(name_size);
  if (util::Status read = reader.read(std::as_writable_bytes(std::span(entry.name))); !read)
    return util::failure_of(read);
  scratch.resize(extra_size);
  if (util::Status read = reader.read(scratch); !read) return util::failure_of(read);
  // The comment is skipped, not stored.
  if (util::Status skipped = reader.skip(comment_size); !skipped) return util::failure_of(skipped);

  if (util::Status applied =
          apply_zip64_extra(scratch, entry, disk_start, raw_uncompressed, raw_compressed, raw_offset);
      !applied) {
    return util::failure_of(applied);
  }
  // E.g. made_by 0x031E gives host 3, and external attributes 0x81A40000 give mode 0x81A4; a zero
  // mode leaves unix_mode unset.
  const std::uint32_t host = made_by >> 8;
  const std::uint32_t mode = external_attributes >> 16;
  if ((host == kUnixHost || host == kMacOsXHost) && mode != 0) entry.unix_mode = mode;
  return entry;
}

// Each entry takes at least its local header, its name and its compressed data,
// from its local header offset on. No two entries may share any of that: an
// archive whose entries point into one another's data (a "bomb" that makes a
// small file unpack to a huge size) is refused as damaged.
util::Status check_entries_apart(const std::vector<Entry>& entries) {
  // Sorting indices leaves the entries vector in stored order; stable_sort keeps equal offsets in
  // directory order.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  // Only neighbours in offset order are compared: if each entry ends before the next one starts,
  // no two entries overlap.
  for (std::size_t i = 1; i < order.size(); ++i) {
    const Entry& before = entries[order[i - 1]];
    const Entry& after = entries[order[i]];
    // E.g. offsets 100 and 200 with a 10-byte name give room 100 and header 40, so at most 60
    // compressed bytes fit; two entries at one offset give room 0 and fail.
    const std::uint64_t room = after.local_header_offset - before.local_header_offset;
    const std::uint64_t header = kLocalHeaderMinimum + before.name.size();
    // Testing header > room first keeps room - header from wrapping.
    if (header > room || before.compressed_size > room - header) {
      return util::fail("Invalid Zip archive: the entries '" + before.name + "' and '" + after.name + "' overlap");
    }
  }
  return util::ok_status();
}

}  // namespace

util::Result<std::vector<Entry>> read_central_directory(const ArchiveFile& file) {
  auto located = locate_directory(file);
  if (!located) return util::failure_of(located);
  const DirectoryLocation& location = *located;

  // Data before the archive shifts every recorded offset by the same amount.
  if (location.size > location.end_position || location.offset > location.end_position - location.size) {
    return util::fail("Invalid Zip archive: central directory out of range");
  }
  // The check above ensures offset + size <= end_position, so the prefix is never negative; e.g. a
  // 1000-byte stub, a directory recorded at 5000 with size 200 and its end at 6200 give prefix
  // 1000, and the directory is read from 6000.
  const std::uint64_t prefix = location.end_position - location.size - location.offset;
  const std::uint64_t directory_start = location.offset + prefix;

  std::vector<Entry> entries;
  // The recorded count is never trusted for a large allocation.
  constexpr std::uint64_t kMaxReserved = 65536;
  // Each header takes at least 46 bytes, so size / 46 also bounds the count.
  entries.reserve(
      static_cast<std::size_t>(std::min({location.entry_count, location.size / kCentralHeaderSize, kMaxReserved})));
  SequentialReader reader(file, directory_start, location.size);
  std::vector<std::byte> scratch;
  // Headers are read until the recorded directory size is used up; the entry count plays no part
  // in when the loop stops.
  while (reader.remaining() > 0) {
    auto entry = read_central_header(reader, scratch);
    if (!entry) return util::failure_of(entry);
    // Comparing with file.size() - prefix keeps the addition from overflowing, and prefix <=
    // end_position <= file size keeps the subtraction from wrapping.
    if (entry->local_header_offset > file.size() - prefix) {
      return util::fail("Invalid Zip archive: local header of '" + entry->name + "' out of range");
    }
    entry->local_header_offset += prefix;
    entries.push_back(std::move(*entry));
  }
  // Writers without ZIP64 support store the count modulo 65536.
  const std::uint64_t parsed = entries.size();
  // E.g. 70000 parsed entries against a recorded 4464 pass without ZIP64, since 70000 & 0xFFFF is
  // 4464; with ZIP64 the counts must be equal.
  if (parsed != location.entry_count && (location.zip64 || (parsed & 0xFFFF) != location.entry_count)) {
    return util::fail("Invalid Zip archive: the central directory holds " + std::to_string(parsed) +
                      " entries, the end record says " + std::to_string(location.entry_count));
  }
  // Runs after every offset has been shifted by the prefix, so all compared offsets share one
  // origin.
  if (util::Status apart = check_entries_apart(entries); !apart) return util::failure_of(apart);
  return entries;
}

}  // namespace launcher::zip
