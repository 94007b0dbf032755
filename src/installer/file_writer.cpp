/*
 * Runs one background thread that takes write and close jobs from a bounded queue and performs
 * them in order. Callers hand over data copies through write and closings through close, and push
 * blocks while sixteen jobs wait. The first error is kept under the mutex; later data is dropped
 * but closes still run. Finish waits for an empty queue and an idle thread, and written buffers
 * return to a spare list for reuse.
 */
#include "installer/file_writer.h"

#include <unistd.h>

#include <cerrno>

#include "util/text.h"

namespace launcher::installer {
namespace {

std::optional<std::string> write_all(int fd, std::span<const std::byte> data) {
  const auto* p = reinterpret_cast<const char*>(data.data());
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // A write interrupted by a signal is retried, and a short write continues from where it
      // stopped.
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

FileWriter::FileWriter() : thread_([this] { run(); }) {}

FileWriter::~FileWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status FileWriter::failure() const {
  if (error_) return fail(*error_);
  return ok_status();
}

void FileWriter::push(Job job) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueueLimit; });
    queue_.push_back(std::move(job));
  }
  changed_.notify_all();
}

Status FileWriter::write(int fd, std::span<const std::byte> data) {
  std::vector<std::byte> buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) return fail(*error_);
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  buffer.assign(data.begin(), data.end());
  push(Job{fd, std::move(buffer), false});
  return ok_status();
}

void FileWriter::close(int fd) { push(Job{fd, {}, true}); }

Status FileWriter::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // busy_ covers a job already taken off the queue but still running, so an empty queue alone
  // would not mean done.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return failure();
}

void FileWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;  // stopping, and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Read under the lock, so that once an error is recorded later data is skipped but its
    // descriptor is still closed.
    const bool failed_before = error_.has_value();
    lock.unlock();
    changed_.notify_all();

    std::optional<std::string> error;
    if (job.close) {
      if (::close(job.fd) != 0) error = os_error_text(errno);
    } else if (!failed_before) {
      error = write_all(job.fd, job.data);
    }

    lock.lock();
    if (error && !error_) error_ = std::move(error);
    if (!job.close) spare_.push_back(std::move(job.data));
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace launcher::installer
