/*
 * Runs a pool of threads that take jobs from a bounded queue guarded by one mutex and write each
 * entry with write_entry_file. add blocks on progress_ while the queue is full, and workers wake
 * on work_ready_. A worker that leaves the queue empty and no job busy wakes progress_, so that
 * wait_idle and finish can return. Failures go through record, which keeps the lowest failed index
 * and tells the EntryProgress to stop after it.
 */
#include "installer/entry_workers.h"

#include <algorithm>
#include <system_error>

#include "installer/entry_file.h"

namespace launcher::installer {

std::size_t unpacking_threads() {
  constexpr std::size_t kMostThreads = 8;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
}

EntryWorkers::EntryWorkers(zip::Archive& archive, EntryProgress& progress, std::size_t threads)
    : archive_(archive), entry_progress_(progress), queue_limit_(2 * std::max<std::size_t>(threads, 1)) {
  threads_.reserve(threads);
  try {
    // Each thread captures this, so the fields it uses must be set up before the loop, as they are
    // in the initializer list.
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // The system gives no more threads: fewer do the work, or none and add()
    // writes each entry itself.
  }
}

EntryWorkers::~EntryWorkers() {
  {
    std::lock_guard lock(mutex_);
    // Workers return only once the queue is empty, so the jobs already queued are still written
    // before the join.
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EntryWorkers::add(std::size_t index, std::filesystem::path target) {
  if (threads_.empty()) {
    // Without threads, add writes on the caller's thread and stops writing after the first
    // failure.
    if (failed()) return;
    if (util::Status written = write(Job{index, std::move(target)}); !written) fail_at(index, written.error());
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // This wait is what bounds memory: add blocks until a worker takes a job.
    progress_.wait(lock, [this] { return queue_.size() < queue_limit_; });
    queue_.push_back(Job{index, std::move(target)});
  }
  work_ready_.notify_one();
}

void EntryWorkers::wait_idle() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

util::Status EntryWorkers::write(const Job& job) {
  util::Status written = write_entry_file(archive_, job.index, job.target);
  if (written) entry_progress_.done(job.index);
  return written;
}

void EntryWorkers::record(std::size_t index, std::string error) {
  entry_progress_.stop_after(index);
  // A later failure only narrows the progress; the earliest failure keeps its text. For example,
  // failures at 5 and then 3 keep 3, and failures at 3 and then 5 also keep 3.
  if (failed_index_ && *failed_index_ < index) return;
  failed_index_ = index;
  failure_ = std::move(error);
}

void EntryWorkers::fail_at(std::size_t index, std::string error) {
  std::lock_guard lock(mutex_);
  record(index, std::move(error));
}

bool EntryWorkers::failed() const {
  std::lock_guard lock(mutex_);
  return failed_index_.has_value();
}

util::Status EntryWorkers::finish() {
  wait_idle();
  std::lock_guard lock(mutex_);
  if (failed_index_) return util::fail(failure_);
  return util::ok_status();
}

void EntryWorkers::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;  // stopping, and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // An entry after the earliest failure so far would not have been reached.
    const bool wanted = !failed_index_ || job.index < *failed_index_;
    ++busy_;
    lock.unlock();
    // The job just taken frees room in the queue for an add that is waiting.
    progress_.notify_one();

    util::Status written = wanted ? write(job) : util::ok_status();

    lock.lock();
    if (!written) record(job.index, written.error());
    --busy_;
    // This wakes a thread waiting in wait_idle or finish once all work has drained.
    if (queue_.empty() && busy_ == 0) progress_.notify_one();
  }
}

}  // namespace launcher::installer
