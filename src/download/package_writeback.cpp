#include "download/package_writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::download {
namespace {

// Bytes written between two write-outs: what a flush may still find to write.
constexpr std::uint64_t kWritebackStep = 16 * 1024 * 1024;

// Asks the kernel to start writing every dirty page of the file. A failure only
// loses the head start: the flush before the next save reports real errors.
void start_write_out(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

}  // namespace

PackageWriteback::PackageWriteback(std::filesystem::path path) : path_(std::move(path)) {}

PackageWriteback::~PackageWriteback() {
  if (job_.valid()) job_.wait();
}

void PackageWriteback::note_downloaded(std::uint64_t downloaded) {
  if (downloaded < started_at_) started_at_ = downloaded;
  if (downloaded - started_at_ < kWritebackStep) return;
  if (job_.valid() && job_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  started_at_ = downloaded;
  job_ = runtime::spawn_blocking([path = path_] { start_write_out(path); });
}

}  // namespace launcher::download
