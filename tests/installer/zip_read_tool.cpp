// Reads every entry of an archive through the ZIP reader and checks each CRC, like
// `unzip -t`; with --extract DIR it also writes the files. Used by the benchmarks and
// for trying the reader on an archive by hand.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "zip/zip_archive.h"

namespace {

using launcher::util::Status;

Status write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return launcher::util::fail(std::strerror(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return launcher::util::ok_status();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--extract")) {
    std::fprintf(stderr, "usage: %s ARCHIVE [--extract DIR]\n", argv[0]);
    return 2;
  }
  auto archive = launcher::zip::Archive::open(argv[1]);
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().c_str());
    return 1;
  }
  const bool extract = argc == 4;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < (*archive)->entry_count(); ++i) {
    const auto& entry = (*archive)->entry(i);
    int fd = -1;
    if (extract && !entry.is_directory()) {
      const std::filesystem::path target = std::filesystem::path(argv[3]) / entry.name;
      std::filesystem::create_directories(target.parent_path());
      fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), std::strerror(errno));
        return 1;
      }
    }
    const Status status = (*archive)->read_entry(i, [&](std::span<const std::byte> bytes) -> Status {
      total += bytes.size();
      return fd >= 0 ? write_all(fd, bytes) : launcher::util::ok_status();
    });
    if (fd >= 0) ::close(fd);
    if (!status) {
      std::fprintf(stderr, "%s: %s\n", entry.name.c_str(), status.error().c_str());
      return 1;
    }
  }
  std::printf("%zu entries, %llu bytes, all checksums correct\n", (*archive)->entry_count(),
              static_cast<unsigned long long>(total));
  return 0;
}
