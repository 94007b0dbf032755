/*
 * Tests the task pool. spawn queues work on worker threads, wait_idle waits until no task is
 * queued or running, and spawn_blocking runs a callable and hands its result or exception back
 * through a future. Gate makes tasks wait for one another, so a test passes only if the pool runs
 * all of them at once. This checks that the pool adds threads when its workers block and later
 * retires idle ones down to its core size.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;

// Opens once every expected party has arrived: the tasks that wait on it can
// only all finish if they all run at the same time.
class Gate {
 public:
  explicit Gate(int parties) : missing_(parties) {}
  bool arrive_and_wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The last arrival wakes the others; if more parties arrive than were counted, missing_ goes
    // below zero and the predicate still treats the gate as open.
    if (--missing_ == 0) opened_.notify_all();
    // Returns false on timeout, so a pool that cannot run all parties together shows up as fewer
    // passes rather than a hang.
    return opened_.wait_for(lock, timeout, [this] { return missing_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int missing_;
};

TEST(Runtime, PoolGrowsSoThatBlockedTasksNeverStarveOthers) {
  // Far more tasks than cores, each blocked until all of them run at once.
  constexpr int kTasks = 96;
  Gate gate(kTasks);
  std::atomic<int> passed{0};
  for (int i = 0; i < kTasks; ++i) {
    spawn([&] {
      if (gate.arrive_and_wait(20s)) ++passed;
    });
  }
  ASSERT_TRUE(wait_idle(30s));
  EXPECT_EQ(passed.load(), kTasks);
}

TEST(Runtime, IdleWorkersAboveTheCoreSizeRetire) {
  constexpr int kTasks = 48;
  Gate gate(kTasks);
  for (int i = 0; i < kTasks; ++i) spawn([&] { gate.arrive_and_wait(20s); });
  ASSERT_TRUE(wait_idle(30s));
  // Each of the 48 tasks held a thread while it blocked, so at least that many workers must exist.
  EXPECT_GE(detail::worker_thread_count(), static_cast<std::size_t>(kTasks));

  // The core size is the hardware thread count but at least 2, so on a one-core machine the pool
  // shrinks to 2 threads.
  auto core = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (detail::worker_thread_count() > core && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(detail::worker_thread_count(), core);

  // The pool still works after its threads retired.
  std::atomic<bool> ran{false};
  spawn([&] { ran = true; });
  ASSERT_TRUE(wait_idle(10s));
  EXPECT_TRUE(ran);
}

TEST(Runtime, WaitIdleCoversTasksSpawnedByTasks) {
  std::atomic<int> depth_reached{0};
  std::function<void(int)> nest = [&](int depth) {
    std::this_thread::sleep_for(5ms);
    depth_reached = std::max(depth_reached.load(), depth);
    // Each level spawns the next from inside a task, so wait_idle must also count tasks spawned
    // while it waits; nest is captured by reference and stays alive because wait_idle returns only
    // after the last level.
    if (depth < 10) spawn([&nest, depth] { nest(depth + 1); });
  };
  spawn([&] { nest(1); });
  ASSERT_TRUE(wait_idle(10s));
  EXPECT_EQ(depth_reached.load(), 10);
}

TEST(Runtime, WaitIdleTimesOutWhileATaskRuns) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  spawn([released] { released.wait(); });
  EXPECT_FALSE(wait_idle(50ms));
  release.set_value();
  EXPECT_TRUE(wait_idle(10s));
}

TEST(Runtime, ThrowingTaskDoesNotStopThePool) {
  // The pool must survive tasks that throw: the eight plain tasks spawned afterwards must all run.
  for (int i = 0; i < 8; ++i) spawn([] { throw std::runtime_error("task failure on purpose"); });
  ASSERT_TRUE(wait_idle(10s));
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) spawn([&] { ++ran; });
  ASSERT_TRUE(wait_idle(10s));
  EXPECT_EQ(ran.load(), 8);
}

TEST(Runtime, SpawnBlockingGivesTheResult) {
  auto answer = spawn_blocking([] { return std::string("forty-two"); });
  EXPECT_EQ(answer.get(), "forty-two");

  std::atomic<bool> ran{false};
  auto nothing = spawn_blocking([&] { ran = true; });
  nothing.get();
  EXPECT_TRUE(ran);
}

TEST(Runtime, SpawnBlockingPassesTheExceptionOn) {
  auto failing = spawn_blocking([]() -> int { throw std::out_of_range("no such entry"); });
  try {
    failing.get();
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "no such entry");
  }
}

TEST(Runtime, BlockingWorkRunsBesideBusyWorkers) {
  // Blocking jobs that wait for each other, started from worker tasks.
  constexpr int kJobs = 32;
  Gate gate(kJobs);
  std::mutex mutex;
  std::vector<std::future<bool>> results;
  for (int i = 0; i < kJobs; ++i) {
    spawn([&] {
      // The blocking jobs are started from worker tasks, and the gate opens only if all 32 of them
      // run at the same time beside those workers.
      auto f = spawn_blocking([&] { return gate.arrive_and_wait(20s); });
      std::lock_guard lock(mutex);
      results.push_back(std::move(f));
    });
  }
  ASSERT_TRUE(wait_idle(30s));
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kJobs));
  for (auto& r : results) EXPECT_TRUE(r.get());
}

}  // namespace
}  // namespace launcher::runtime
