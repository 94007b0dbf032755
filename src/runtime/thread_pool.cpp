#include "runtime/thread_pool.h"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "util/console.h"

namespace launcher::runtime {

ThreadPool::ThreadPool(Limits limits) : limits_(limits) {}

void ThreadPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  // Every queued job needs an idle thread of its own; an idle thread that was
  // already woken still counts as idle until it has taken its job.
  if (idle_ >= queue_.size() || threads_ >= limits_.max_threads) {
    work_available_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { thread_main(); }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the job stays queued for a thread that
    // finishes its current job. Without any thread it would never run.
    --threads_;
    if (threads_ == 0) {
      queue_.pop_back();
      throw;
    }
  }
}

std::size_t ThreadPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ThreadPool::thread_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      bool timed_out = false;
      if (threads_ > limits_.core_threads) {
        timed_out = !work_available_.wait_for(lock, limits_.idle_retirement, [this] { return !queue_.empty(); });
      } else {
        work_available_.wait(lock, [this] { return !queue_.empty(); });
      }
      --idle_;
      if (timed_out) {
        // Idle for the whole retirement time. Another thread may have retired
        // meanwhile; keep the core size.
        if (threads_ > limits_.core_threads) {
          --threads_;
          return;
        }
        continue;
      }
    }
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      util::write_console(stderr, std::string("a detached task failed: ") + e.what() + "\n");
    } catch (...) {
      util::write_console(stderr, "a detached task failed\n");
    }
    job = nullptr;  // release what the job holds before the thread waits again
    lock.lock();
  }
}

}  // namespace launcher::runtime
