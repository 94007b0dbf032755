/*
 * Hands functions from any thread to the GLib main loop through one process-wide queue guarded by
 * a mutex. Posting appends work and adds an idle source only when none is pending. That source
 * takes the whole batch under the lock and runs it unlocked. Closing refuses later posts and
 * discards queued work.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace launcher::shell::main_thread {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
  bool closed = false;
  std::thread::id main_id;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: workers may post while the process ends
  return *q;
}

gboolean drain(gpointer) {
  Queue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.work);
    // The flag is cleared before the batch runs, so a post made during the batch schedules a fresh
    // source.
    q.scheduled = false;
  }
  // The functions run without the mutex held, so they may post more work without deadlocking.
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_current_thread() { queue().main_id = std::this_thread::get_id(); }

bool is_current() { return queue().main_id == std::this_thread::get_id(); }

bool post(std::function<void()> fn) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.closed) return false;
  q.work.push_back(std::move(fn));
  if (!q.scheduled) {
    q.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

void close() {
  Queue& q = queue();
  // This is declared before the lock, so the discarded functions are destroyed only after the
  // mutex is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(q.mutex);
  q.closed = true;
  dropped.swap(q.work);  // waiters of dropped work are released with a broken promise
}

}  // namespace launcher::shell::main_thread
