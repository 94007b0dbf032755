#pragma once
// A pool of threads that grows whenever a job arrives and no thread is idle, up
// to a ceiling, and lets threads above its core size retire after they have
// been idle for a while. Jobs may block their thread for as long as they like:
// another job never waits behind them while the pool can still grow.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace launcher::runtime {

class ThreadPool {
 public:
  struct Limits {
    std::size_t core_threads;                   // kept even when idle
    std::size_t max_threads;                    // jobs queue once this many are busy
    std::chrono::milliseconds idle_retirement;  // for threads above the core size
  };

  explicit ThreadPool(Limits limits);
  // Pools live for the whole process (see runtime.cpp): their threads are
  // detached and are never joined.
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);
  std::size_t thread_count();

 private:
  void thread_main();

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable work_available_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace launcher::runtime
