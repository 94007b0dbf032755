#pragma once
// Hand assembly of ZIP archives, for methods and layouts that no tool writes:
// the ZIP reader's tests and its fuzz target build their archives here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher::zip::testing {

// One entry of a hand-assembled archive: `data` is written as the compressed bytes.
struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  std::string data;
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint16_t flags = 0;
  std::uint16_t made_by = (3 << 8) | 63;  // Unix
  std::uint32_t external_attributes = 0;
  // When set, the central record points at the local header and data of this
  // earlier entry, and the entry has none of its own (the layout of a ZIP bomb).
  std::optional<std::size_t> shares_data_of;
};
// Local headers, data, central directory and end record. An uncompressed size
// from 4 GiB on is written in a ZIP64 extra field.
std::string assemble_zip(const std::vector<RawEntry>& entries);

}  // namespace launcher::zip::testing
