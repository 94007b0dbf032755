#include "runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/thread_pool.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;

std::size_t core_workers() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

// The pools and the task counter live until the process ends: detached tasks
// may still run while static objects are destroyed, so none of them is ever
// destroyed.
ThreadPool& worker_pool() {
  static ThreadPool* pool = new ThreadPool({core_workers(), 1024, 5s});
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool({0, 512, 10s});
  return *pool;
}

// Tasks spawned and not yet ended, on both pools.
struct TaskCounter {
  std::mutex mutex;
  std::condition_variable all_ended;
  std::size_t running = 0;
};

TaskCounter& task_counter() {
  static TaskCounter* counter = new TaskCounter;
  return *counter;
}

void task_started() {
  TaskCounter& c = task_counter();
  std::lock_guard lock(c.mutex);
  ++c.running;
}

void task_ended() {
  TaskCounter& c = task_counter();
  std::lock_guard lock(c.mutex);
  if (--c.running == 0) c.all_ended.notify_all();
}

// Counts the job for wait_idle from submission to its end, also when it throws.
std::function<void()> counted(std::function<void()> job) {
  task_started();
  return [job = std::move(job)]() mutable {
    // What the job holds is released before it counts as ended, so that a
    // waiter never sees the pool idle while a job's captures still live.
    struct EndGuard {
      std::function<void()>& job;
      ~EndGuard() {
        job = nullptr;
        task_ended();
      }
    } guard{job};
    job();
  };
}

void submit_counted(ThreadPool& pool, std::function<void()> job) {
  std::function<void()> wrapped = counted(std::move(job));
  try {
    pool.submit(std::move(wrapped));
  } catch (...) {
    task_ended();
    throw;
  }
}

}  // namespace

void spawn(std::function<void()> fn) { submit_counted(worker_pool(), std::move(fn)); }

bool wait_idle(std::chrono::milliseconds timeout) {
  TaskCounter& c = task_counter();
  std::unique_lock lock(c.mutex);
  return c.all_ended.wait_for(lock, timeout, [&c] { return c.running == 0; });
}

namespace detail {

void submit_blocking(std::function<void()> job) { submit_counted(blocking_pool(), std::move(job)); }

std::size_t worker_thread_count() { return worker_pool().thread_count(); }
std::size_t blocking_thread_count() { return blocking_pool().thread_count(); }

}  // namespace detail
}  // namespace launcher::runtime
