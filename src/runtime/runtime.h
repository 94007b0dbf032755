#pragma once
// The worker pool that runs commands and detached work. A task that waits for a
// lock or a timer blocks its worker; the pool grows when every worker is busy so
// that one waiting task never holds up another.

#include <functional>
#include <future>

namespace launcher::runtime {

// Runs fn as a detached task on the worker pool.
void spawn(std::function<void()> fn);

// Runs fn on the pool for blocking work (file operations, extraction) and gives
// its result; an exception escaping fn reaches the waiter through the future.
template <class F>
auto spawn_blocking(F fn) -> std::future<decltype(fn())>;

// Blocks until every task spawned so far (and every task they spawn) has ended,
// or the timeout passes. For the harness's orderly exit and for tests.
bool wait_idle(std::chrono::milliseconds timeout);

}  // namespace launcher::runtime

#include "runtime/runtime_impl.h"
