#pragma once
// The loop's saves of the plan to the resume file: at once (save), or, while
// transfers run, at most once a second on the pool for blocking work
// (save_if_due; LAUNCHER_PLAN_SAVE_INTERVAL_MS sets another interval), where
// flushing game.zip never holds up the transfers. Either
// way every byte the saved plan records is on the disk before the plan is.

#include <chrono>
#include <future>

#include "download/download_context.h"
#include "util/result.h"

namespace launcher::download {

class PlanSaver {
 public:
  using Clock = std::chrono::steady_clock;

  // The context must outlive the saver.
  explicit PlanSaver(const DownloadContext& context);
  ~PlanSaver() { wait_for_background_save(); }
  PlanSaver(const PlanSaver&) = delete;
  PlanSaver& operator=(const PlanSaver&) = delete;

  // The plan changed since the last save.
  void plan_changed() { dirty_ = true; }
  util::Status save();
  // A failure of the previous background save is returned.
  util::Status save_if_due();
  // A save of a plan still under way must not land after a newer plan's.
  void wait_for_background_save();

 private:
  const DownloadContext& ctx_;
  const Clock::duration interval_;
  bool dirty_ = false;
  Clock::time_point last_save_;
  std::future<util::Status> background_save_;
};

}  // namespace launcher::download
