// Fuzz target for the ZIP reader. The input is either a whole archive (the reader
// opens it and reads every entry), or, to reach deep into the decoders, one entry's
// compressed data wrapped in a well-formed archive with a method chosen by the input.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/zip_builder.h"
#include "zip/zip_archive.h"

namespace {

using launcher::util::Status;

// Many directory entries may point at the same highly compressed data; a budget for all
// output of one input keeps every run short.
constexpr std::uint64_t kMaxOutputPerInput = 16 * 1024 * 1024;
constexpr std::size_t kMaxEntriesRead = 64;
constexpr std::array<std::uint16_t, 8> kMethods{0, 8, 9, 12, 14, 93, 95, 6};

// One entry named "fuzz.bin" holding `data` as its compressed bytes.
std::string wrap_entry(std::uint16_t method, std::uint32_t declared_size, std::uint16_t flags, const std::uint8_t* data,
                       std::size_t data_size) {
  launcher::zip::testing::RawEntry entry;
  entry.name = "fuzz.bin";
  entry.method = method;
  entry.data.assign(reinterpret_cast<const char*>(data), data_size);
  entry.uncompressed_size = declared_size;
  entry.flags = flags;
  entry.external_attributes = 0100644u << 16;
  return launcher::zip::testing::assemble_zip({entry});
}

// The archive lives in an anonymous in-memory file, opened by its /proc path.
const std::string& memory_file_path() {
  static const std::string path = [] {
    const int fd = ::memfd_create("zip_fuzz", MFD_CLOEXEC);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void replace_memory_file(const std::string& bytes) {
  const int fd = std::stoi(memory_file_path().substr(std::strlen("/proc/self/fd/")));
  if (::ftruncate(fd, 0) != 0) return;
  if (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string archive_bytes;
  if ((data[0] & 1) == 0 || size < 8) {
    archive_bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    // data[0]: method choice; data[1..4]: declared size; data[5..6]: flags; rest: data.
    const std::uint16_t method = kMethods[(data[0] >> 1) % kMethods.size()];
    const std::uint32_t declared = static_cast<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16) |
                                   static_cast<std::uint32_t>(data[4] & 0x0F) << 24;
    const auto flags = static_cast<std::uint16_t>((data[5] | data[6] << 8) & ~1u);  // keep it unencrypted
    archive_bytes = wrap_entry(method, declared, flags, data + 7, size - 7);
  }
  replace_memory_file(archive_bytes);

  auto archive = launcher::zip::Archive::open(memory_file_path());
  if (!archive) return 0;
  const std::size_t count = (*archive)->entry_count();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count && i < kMaxEntriesRead; ++i) {
    const launcher::zip::Entry& entry = (*archive)->entry(i);
    (void)entry.is_directory();
    (void)entry.is_symlink();
    const Status status = (*archive)->read_entry(i, [&total](std::span<const std::byte> bytes) -> Status {
      total += bytes.size();
      if (total > kMaxOutputPerInput) return launcher::util::fail("enough");
      return launcher::util::ok_status();
    });
    if (!status && total > kMaxOutputPerInput) break;
  }
  return 0;
}
