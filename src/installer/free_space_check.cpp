/*
 * Adds up the uncompressed sizes of the archive's non-folder entries, each rounded up to the
 * volume's cluster size, and compares the sum with the volume's free bytes.
 */
#include "installer/free_space_check.h"

#include <cstdint>
#include <string>

#include "platform/volume_space.h"

namespace launcher::installer {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // An overflowing sum clamps to UINT64_MAX, so huge declared sizes report too little space
  // instead of wrapping to a small total.
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t round_up(std::uint64_t size, std::uint64_t unit) {
  if (unit <= 1 || size % unit == 0) return size;
  // Size 5000 with unit 4096 becomes 5000 + 3192 = 8192; a unit of 0 or 1 leaves the size
  // unchanged.
  return saturating_add(size, unit - size % unit);
}

}  // namespace

util::Status check_room_for(const zip::Archive& archive, const std::filesystem::path& folder) {
  auto space = platform::volume_space_of_path(folder.native());
  if (!space) return util::ok_status();
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    const zip::Entry& entry = archive.entry(i);
    if (!entry.is_directory()) needed = saturating_add(needed, round_up(entry.uncompressed_size, space->cluster_size));
  }
  if (needed <= space->free_bytes) return util::ok_status();
  return util::fail("磁盘空间不足: 解压需要 " + std::to_string(needed) + " 字节，可用空间只有 " +
                    std::to_string(space->free_bytes) + " 字节");
}

}  // namespace launcher::installer
