#include "download/batch_writer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "runtime/runtime.h"

namespace launcher::download {
namespace {

// Writes of one transfer that may be in flight at once: one being written while
// the next waits, so that the thread receiving seldom waits. More only have the
// transfers' writes queue on the file's lock in the kernel (spinning there) and
// keep more threads and buffers busy.
constexpr std::size_t kMaxWritesInFlight = 2;

// Buffers of ended writers kept for the next ones (a download starts a writer
// for every chunk): a fresh buffer costs an allocation, page faults and zeroed
// pages each time. The shelf is bounded, so memory stays flat however large
// the package is.
constexpr std::size_t kShelvedBuffers = 32;

struct BufferShelf {
  std::mutex mutex;
  std::vector<std::vector<char>> buffers;
};

BufferShelf& buffer_shelf() {
  static auto* shelf = new BufferShelf;  // never destroyed: writers may end during exit
  return *shelf;
}

// An empty buffer, with the capacity of an earlier batch when one is shelved.
std::vector<char> take_buffer() {
  BufferShelf& shelf = buffer_shelf();
  std::lock_guard lock(shelf.mutex);
  if (shelf.buffers.empty()) return {};
  std::vector<char> buffer = std::move(shelf.buffers.back());
  shelf.buffers.pop_back();
  return buffer;
}

void shelve_buffer(std::vector<char>&& buffer) {
  if (buffer.capacity() == 0) return;
  buffer.clear();
  BufferShelf& shelf = buffer_shelf();
  std::lock_guard lock(shelf.mutex);
  if (shelf.buffers.size() < kShelvedBuffers) shelf.buffers.push_back(std::move(buffer));
}

// The kernel copies a buffered write into a file under the file's lock, one
// write at a time whatever the number of threads; writers that find it taken
// spin on it. The transfers' writes take turns here instead, where a waiting
// writer sleeps, and hash their bytes outside of it.
std::mutex& file_write_turn() {
  static auto* turn = new std::mutex;  // never destroyed: writes may end during exit
  return *turn;
}

// Writes all bytes at offset, resuming after short writes and interruptions;
// 0, or the errno of the failure.
int pwrite_all(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  std::lock_guard turn(file_write_turn());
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

BatchWriter::BatchWriter() : filling_(take_buffer()), digest_(std::make_unique<Digest>()) {}

BatchWriter::~BatchWriter() {
  (void)finish();
  shelve_buffer(std::move(filling_));
  shelve_buffer(std::move(spare_));
}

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
  if (filling_.capacity() == 0) filling_ = take_buffer();
  // The next batch takes as much without growing (and copying) on the way.
  filling_.reserve(w.bytes.capacity());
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
    shelve_buffer(std::move(spare_));
    spare_ = std::move(w.bytes);
    spare_.clear();
    writes_.pop_front();
  }
  // After a failure the later writes are still waited for (they use the
  // buffers), but none of their bytes is counted: the count stays a prefix.
  while (!writes_.empty()) {
    Write& w = writes_.front();
    (void)w.job.get();
    in_flight_ -= w.bytes.size();
    shelve_buffer(std::move(w.bytes));
    writes_.pop_front();
  }
}

}  // namespace launcher::download
