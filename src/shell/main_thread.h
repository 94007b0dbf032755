#pragma once
// The one place where other threads reach the GTK main thread. Work is queued and
// run in the order posted, from one idle source at a time (posted with
// g_idle_add_full), so replies and events keep their order.

#include <functional>
#include <future>
#include <optional>

namespace launcher::shell::main_thread {

// Marks the calling thread as the main thread; called once before the loop runs.
void adopt_current_thread();
bool is_current();

// Queues fn for the main thread. False once the event loop has ended (fn is dropped).
bool post(std::function<void()> fn);

// Stops taking work; called when the event loop ends.
void close();

// Runs fn on the main thread and waits for its result; runs it at once when
// called there. None when the event loop has ended.
template <class T>
std::optional<T> call(std::function<T()> fn) {
  if (is_current()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  if (!post([promise, fn = std::move(fn)] { promise->set_value(fn()); })) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {  // dropped unrun because the loop ended
    return std::nullopt;
  }
}

}  // namespace launcher::shell::main_thread
