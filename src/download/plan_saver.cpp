#include "download/plan_saver.h"

#include "download/package_file.h"
#include "runtime/runtime.h"
#include "util/env_setting.h"

namespace launcher::download {
namespace {

using Clock = PlanSaver::Clock;

// Progress written back by transfers reaches the resume file at least this often.
constexpr auto kProgressSaveInterval = std::chrono::seconds(1);

Clock::duration save_interval() {
  return util::milliseconds_setting("LAUNCHER_PLAN_SAVE_INTERVAL_MS", kProgressSaveInterval);
}

}  // namespace

PlanSaver::PlanSaver(const DownloadContext& context)
    : ctx_(context), interval_(save_interval()), last_save_(Clock::now()) {}

util::Status PlanSaver::save() {
  // A copy still being saved is older than what this save writes.
  wait_for_background_save();
  util::Status saved = save_download_meta(ctx_);
  if (saved) {
    dirty_ = false;
    last_save_ = Clock::now();
  }
  return saved;
}

util::Status PlanSaver::save_if_due() {
  if (background_save_.valid()) {
    if (background_save_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return util::ok_status();
    if (util::Status previous = background_save_.get(); !previous) return previous;
  }
  if (!dirty_ || Clock::now() - last_save_ < interval_) return util::ok_status();

  DownloadMeta copy;
  std::uint64_t writes = 0;
  {
    std::lock_guard lock(ctx_.meta->mutex);
    copy = ctx_.meta->plan;
    writes = ctx_.meta->writes;
  }
  dirty_ = false;
  last_save_ = Clock::now();
  // Every byte the copy records was written before the copy was taken, so the
  // flush that follows puts all of them on the disk before the plan says so.
  background_save_ = runtime::spawn_blocking(
      [shared = ctx_.meta, zip_path = ctx_.zip_path, meta_path = ctx_.meta_path, copy = std::move(copy), writes]() {
        if (util::Status flushed = flush_package_file(zip_path); !flushed) return flushed;
        std::lock_guard lock(shared->mutex);
        // A newer plan is on the disk already, or no plan belongs there (discarded, or completed meanwhile).
        if (shared->writes != writes || shared->keeps_no_resume_file()) return util::ok_status();
        util::Status written = write_download_meta_file(meta_path, copy);
        if (written) ++shared->writes;
        return written;
      });
  return util::ok_status();
}

void PlanSaver::wait_for_background_save() {
  if (background_save_.valid()) (void)background_save_.get();
}

}  // namespace launcher::download
