/*
 * Keeps each download loop's running mark consistent with the slot-wide registry of running loops.
 * A loop's mark and abort flag change under its own LoopControl mutex, which is taken before the
 * registry mutex whenever both are held. Each way a loop ends clears the mark, leaves the registry
 * and wakes waiters, in that order, and stop_running_loops waits on exactly that.
 */
#include "download/download_slot.h"

#include <algorithm>

namespace launcher::download {
namespace {

void unregister(SlotLoops& loops, const std::shared_ptr<LoopControl>& control) {
  std::lock_guard lock(loops.mutex);
  std::erase(loops.running, control);
}

}  // namespace

bool claim_loop(SlotLoops& loops, const DownloadContext& context, bool set_downloading) {
  LoopControl& control = *context.loop;
  std::lock_guard lock(control.mutex);
  // The status is set before the running check, so a resume that finds its loop already running
  // still changes the status that loop's end_loop_if_stopped reads under this lock.
  if (set_downloading) context.set_status(DownloadStatus::Downloading);
  if (control.running) return false;
  control.running = true;
  control.abort = false;
  std::lock_guard registry_lock(loops.mutex);
  loops.running.push_back(context.loop);
  return true;
}

bool end_loop_if_stopped(SlotLoops& loops, const DownloadContext& context) {
  {
    std::lock_guard lock(context.loop->mutex);
    if (!stops_download(context.status()) && !context.loop->abort) return false;
    context.loop->running = false;
  }
  unregister(loops, context.loop);
  context.loop->ended.notify_all();
  return true;
}

void end_loop(SlotLoops& loops, const DownloadContext& context) {
  {
    std::lock_guard lock(context.loop->mutex);
    context.loop->running = false;
  }
  unregister(loops, context.loop);
  context.loop->ended.notify_all();
}

void end_loop_completed(SlotLoops& loops, const DownloadContext& context) {
  {
    std::lock_guard lock(context.loop->mutex);
    context.set_status(DownloadStatus::Completed);
    context.loop->running = false;
  }
  unregister(loops, context.loop);
  context.loop->ended.notify_all();
}

void stop_running_loops(SlotLoops& loops) {
  std::vector<std::shared_ptr<LoopControl>> running;
  {
    std::lock_guard lock(loops.mutex);
    running = loops.running;
  }
  // Every flag is set before any wait, so the loops wind down together rather than one after
  // another.
  for (const auto& control : running) control->abort = true;
  for (const auto& control : running) {
    std::unique_lock lock(control->mutex);
    control->ended.wait(lock, [&] { return !control->running; });
  }
}

}  // namespace launcher::download
