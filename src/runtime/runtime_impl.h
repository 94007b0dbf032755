#pragma once
// Template part of runtime.h: spawn_blocking wraps the function in a packaged
// task so that its result, or the exception that escaped it, reaches the future.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

namespace launcher::runtime {

namespace detail {
// Queues a job on the pool for blocking work.
void submit_blocking(std::function<void()> job);

// Live threads of each pool, for tests of growth and retirement.
std::size_t worker_thread_count();
std::size_t blocking_thread_count();
}  // namespace detail

template <class F>
auto spawn_blocking(F fn) -> std::future<decltype(fn())> {
  using R = decltype(fn());
  // std::function needs a copyable target; the packaged task itself is move-only.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  std::future<R> result = task->get_future();
  detail::submit_blocking([task] { (*task)(); });
  return result;
}

}  // namespace launcher::runtime
