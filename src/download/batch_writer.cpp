#include "download/batch_writer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "runtime/runtime.h"

namespace launcher::download {
namespace {

// Writes of one transfer that may be in flight at once; the thread receiving
// waits only when all of them are still running.
constexpr std::size_t kMaxWritesInFlight = 8;

// Writes all bytes at offset, resuming after short writes and interruptions;
// 0, or the errno of the failure.
int pwrite_all(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

int BatchWriter::write_and_hash(int fd, const std::vector<char>& bytes, std::uint64_t offset, std::uint64_t number,
                                Digest& digest) {
  const int error = pwrite_all(fd, bytes.data(), bytes.size(), offset);
  std::unique_lock lock(digest.mutex);
  digest.turn.wait(lock, [&] { return digest.next == number; });
  if (error == 0) digest.sha.update(bytes.data(), bytes.size());
  ++digest.next;
  digest.turn.notify_all();
  return error;
}

BatchWriter::BatchWriter() : digest_(std::make_unique<Digest>()) {}

BatchWriter::~BatchWriter() { (void)finish(); }

BatchWriter::Outcome BatchWriter::start(int fd, std::uint64_t offset) {
  Outcome earlier;
  collect(earlier, false);
  if (writes_.size() >= kMaxWritesInFlight) {
    writes_.front().job.wait();
    collect(earlier, false);
  }
  if (earlier.error != 0 || filling_.empty()) return earlier;
  Write& w = writes_.emplace_back();
  w.bytes.swap(filling_);
  filling_.swap(spare_);
  in_flight_ += w.bytes.size();
  w.job = runtime::spawn_blocking([fd, bytes = &w.bytes, offset, number = started_++, digest = digest_.get()] {
    return write_and_hash(fd, *bytes, offset, number, *digest);
  });
  return earlier;
}

BatchWriter::Outcome BatchWriter::finish() {
  Outcome outcome;
  collect(outcome, true);
  return outcome;
}

std::string BatchWriter::hex_digest() { return digest_->sha.hex_digest(); }

void BatchWriter::collect(Outcome& outcome, bool wait) {
  while (!writes_.empty() && outcome.error == 0) {
    Write& w = writes_.front();
    if (!wait && w.job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const int error = w.job.get();
    in_flight_ -= w.bytes.size();
    if (error == 0) outcome.written += w.bytes.size();
    outcome.error = error;
    w.bytes.clear();
    spare_.swap(w.bytes);
    writes_.pop_front();
  }
  // After a failure the later writes are still waited for (they use the
  // buffers), but none of their bytes is counted: the count stays a prefix.
  while (!writes_.empty()) {
    Write& w = writes_.front();
    (void)w.job.get();
    in_flight_ -= w.bytes.size();
    writes_.pop_front();
  }
}

}  // namespace launcher::download
