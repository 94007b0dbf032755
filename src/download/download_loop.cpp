#include "download/download_loop.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "download/download_client.h"
#include "download/download_limits.h"
#include "download/package_file.h"
#include "download/package_plan.h"
#include "download/plan_saver.h"
#include "download/prefix_digest.h"
#include "download/transfer_scheduler.h"
#include "download/validator_check.h"
#include "json/writer.h"
#include "log/logger.h"
#include "runtime/runtime.h"
#include "util/ascii_text.h"
#include "util/console.h"

namespace launcher::download {
namespace {

using Clock = std::chrono::steady_clock;

// The pass control of one download: passes over the pending chunks until none
// is left, the waits between passes that gained nothing, the give-up rules, a
// new plan when the package on the server changed, and the final digest.
class DownloadLoop {
 public:
  DownloadLoop(std::shared_ptr<command::AppHandle> app, std::shared_ptr<SlotLoops> loops, DownloadContext context)
      : loops_(std::move(loops)),
        ctx_(std::move(context)),
        limits_(DownloadLimits::from_environment()),
        file_digest_(ctx_.zip_path),
        saver_(ctx_),
        validators_(ctx_.meta, validators_are_checked(ctx_.expected_sha256)),
        scheduler_(app, ctx_, limits_, file_digest_, saver_, validators_),
        app_(std::move(app)) {}

  void run();

 private:
  enum class Ending { Completed, Stopped };

  util::Result<Ending> run_passes();
  util::Result<Ending> finish();
  // A new plan from a fresh size request, for a plan that was discarded.
  util::Status plan_again();
  bool plan_discarded();
  bool all_chunks_finished();
  // Waits `wait` before the next pass; it ends early at a stop or when the
  // download gives up meanwhile.
  void wait_before_pass(std::chrono::milliseconds wait, const ProgressWatch& watch);
  // "下载失败：重试{passes}次后仍有{pending}个分块未完成", with the last cause.
  util::Error gave_up(std::uint64_t passes, std::size_t pending) const;

  std::shared_ptr<SlotLoops> loops_;
  DownloadContext ctx_;
  DownloadLimits limits_;
  PrefixDigest file_digest_;
  PlanSaver saver_;
  ValidatorCheck validators_;  // the validators known to name the plan's package
  TransferScheduler scheduler_;
  std::shared_ptr<command::AppHandle> app_;
  Clock::time_point loop_start_;
  std::string last_error_;  // the last cause a pass gave, for the player
};

void DownloadLoop::run() {
  util::Result<Ending> ending = run_passes();
  if (ending && *ending == Ending::Stopped) return;  // the mark was cleared with the decision to stop
  if (ending) {
    end_loop_completed(*loops_, ctx_);
  } else {
    end_loop(*loops_, ctx_);
  }
  if (!ending) {
    log::log_message(log::LogLevel::Error, "download", "下载失败: " + ending.error());
    (void)app_->emit("download://error", json::quote(ending.error()));
    return;
  }
  if (ctx_.status() == DownloadStatus::Completed) {
    log::log_message(log::LogLevel::Info, "download", "下载完成");
    (void)app_->emit("download://complete", "null");
  }
}

util::Result<DownloadLoop::Ending> DownloadLoop::run_passes() {
  loop_start_ = Clock::now();
  ProgressWatch watch(limits_, loop_start_);
  std::uint64_t pass = 0;
  // Passes in a row that gained nothing worth the name: they count against the
  // pass limit and make the next wait longer. A line that breaks off each
  // answer still gains every pass and must be allowed to finish.
  std::uint64_t idle_passes = 0;
  // After a new plan, a second change of the package fails the download.
  bool planned_again = false;
  // Answers named other validators than the plan's: a failed digest then
  // starts the download anew once.
  bool validator_differed = false;
  std::chrono::milliseconds next_wait{0};
  for (;;) {
    if (next_wait.count() > 0) wait_before_pass(std::exchange(next_wait, {}), watch);
    if (ctx_.loop->abort || stops_download(ctx_.status())) {
      util::Status saved = saver_.save();
      if (!saved && !ctx_.loop->abort) return util::failure_of(saved);
      if (end_loop_if_stopped(*loops_, ctx_)) return Ending::Stopped;
      // A resume came while the loop was stopping: go on as a fresh loop would.
      loop_start_ = Clock::now();
      watch.restart(loop_start_);
      pass = 0;
      idle_passes = 0;
      continue;
    }
    if (plan_discarded()) {
      util::Status planned = plan_again();
      if (!planned) return util::failure_of(planned);
      watch.restart(Clock::now());
      pass = 0;
      idle_passes = 0;
    }

    std::vector<ChunkState> pending;
    std::uint64_t recorded = 0;
    {
      std::lock_guard lock(ctx_.meta->mutex);
      auto reconciled = reconcile_package_file(ctx_.zip_path, ctx_.meta->plan);
      if (!reconciled) return util::failure_of(reconciled);
      if (*reconciled) {
        saver_.plan_changed();
        file_digest_.restart();
      }
      pending = collect_pending_chunks(ctx_.meta->plan);
      // The plan lost bytes since it completed: its resume file belongs on the disk again.
      if (!pending.empty() && ctx_.meta->resume_file == SharedPlan::ResumeFile::Completed) {
        ctx_.meta->resume_file = SharedPlan::ResumeFile::Kept;
      }
      recorded = recorded_bytes(ctx_.meta->plan);
      file_digest_.advance(ctx_.meta->plan);  // chunks finished earlier are hashed meanwhile
    }
    if (pending.empty()) {
      util::Result<Ending> finished = finish();
      // The digest proves what answers with other validators hinted: the
      // package changed. The plan is gone; the download starts anew once.
      if (finished || !validator_differed || planned_again || !plan_discarded()) return finished;
      planned_again = true;
      validator_differed = false;
      util::write_console(stderr, "⚠️ " + finished.error() + "，重新开始下载\n");
      continue;
    }
    if (watch.gave_up(Clock::now())) return gave_up(pass, pending.size());

    ++pass;
    if (idle_passes >= MAX_DOWNLOAD_PASSES) return gave_up(MAX_DOWNLOAD_PASSES, pending.size());
    if (pass >= 2) {
      util::write_console(
          stderr, "🔄 第 " + std::to_string(pass) + " 轮下载，剩余 " + std::to_string(pending.size()) + " 个分块\n");
    }
    // Progress restarts each pass from what the plan records; bytes of failed
    // attempts are taken out again.
    ctx_.downloaded_bytes->exchange(recorded);

    const Clock::time_point pass_start = Clock::now();
    auto outcome = scheduler_.run_pass(pending, loop_start_, watch);
    if (!outcome) return util::failure_of(outcome);
    if (!outcome->last_error.empty()) last_error_ = outcome->last_error;
    if (outcome->validator_differed) validator_differed = true;
    switch (outcome->end) {
      case PassOutcome::End::PackageChanged:
        // Bytes of two versions must never make one file: the plan goes, and the
        // download starts anew once. A package that keeps changing fails it.
        discard_download_plan(ctx_);
        if (planned_again) return util::fail(outcome->package_change);
        planned_again = true;
        util::write_console(stderr, "⚠️ " + outcome->package_change + "，重新开始下载\n");
        break;
      case PassOutcome::End::GaveUp:
        if (util::Status saved = saver_.save(); !saved) return util::failure_of(saved);
        return gave_up(pass, pending.size());
      case PassOutcome::End::AllEnded: {
        // The wait is for chunks still to fetch: a pass that finished every
        // chunk is followed by the digest at once.
        if (!all_chunks_finished()) {
          if (limits_.pass_gained(outcome->unfinished_bytes, Clock::now() - pass_start)) {
            idle_passes = 0;
          } else {
            ++idle_passes;
          }
          next_wait = limits_.pass_wait(idle_passes, outcome->retry_after);
        }
        util::Status saved = saver_.save();
        if (!saved) return util::failure_of(saved);
        break;
      }
      case PassOutcome::End::Stopped:
      case PassOutcome::End::Aborted:
        break;  // the top of the next round saves and ends
    }
  }
}

void DownloadLoop::wait_before_pass(std::chrono::milliseconds wait, const ProgressWatch& watch) {
  const Clock::time_point until = Clock::now() + wait;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    if (ctx_.loop->abort || stops_download(ctx_.status()) || watch.gave_up(now)) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(STOP_CHECK_INTERVAL, until - now));
  }
}

util::Error DownloadLoop::gave_up(std::uint64_t passes, std::size_t pending) const {
  std::string text = "下载失败：重试" + std::to_string(passes) + "次后仍有" + std::to_string(pending) + "个分块未完成";
  const std::string cause = last_error_.empty()
                                ? "no progress for " + std::to_string(limits_.give_up_after.count() / 1000) + " seconds"
                                : last_error_;
  return util::fail(text + "，最后的错误: " + cause);
}

util::Result<DownloadLoop::Ending> DownloadLoop::finish() {
  auto digest = file_digest_.finish();
  if (!digest) return util::failure_of(digest);
  util::write_console(stdout, "File SHA256: " + *digest + "\n");

  if (!ctx_.expected_sha256.empty() && !util::equals_ignoring_ascii_case(*digest, ctx_.expected_sha256)) {
    // The file is wrong as a whole, perhaps because the plan's size was: the
    // next try asks for the size again and downloads every chunk anew, instead
    // of hashing the same file for ever.
    discard_download_plan(ctx_);
    ctx_.downloaded_bytes->exchange(0);
    return util::fail("文件校验失败: SHA256 不匹配（期望 " + ctx_.expected_sha256 + "，实际 " + *digest + "）");
  }

  {
    // Under the plan's lock, so that a save (a pause's, say) either came before
    // the removal or sees the download completed and writes nothing.
    std::lock_guard lock(ctx_.meta->mutex);
    ctx_.meta->resume_file = SharedPlan::ResumeFile::Completed;
    std::error_code ignored;
    std::filesystem::remove(ctx_.meta_path, ignored);
  }
  return Ending::Completed;  // the status becomes Completed as the loop's mark is cleared
}

bool DownloadLoop::all_chunks_finished() {
  std::lock_guard lock(ctx_.meta->mutex);
  return collect_pending_chunks(ctx_.meta->plan).empty();
}

bool DownloadLoop::plan_discarded() {
  std::lock_guard lock(ctx_.meta->mutex);
  return ctx_.meta->resume_file == SharedPlan::ResumeFile::Discarded;
}

util::Status DownloadLoop::plan_again() {
  saver_.wait_for_background_save();
  auto version = fetch_package_size(ctx_.request_url);
  if (!version) return util::failure_of(version);
  auto plan = plan_for_version(ctx_.request_url, *version, ctx_.zip_path);
  if (!plan) return util::failure_of(plan);
  {
    std::lock_guard lock(ctx_.meta->mutex);
    ctx_.meta->plan = std::move(*plan);
    ctx_.meta->resume_file = SharedPlan::ResumeFile::Kept;
  }
  validators_.restart();
  // The pass's check of game.zip gives it the new length.
  file_digest_.restart();
  ctx_.downloaded_bytes->exchange(0);
  saver_.plan_changed();
  return util::ok_status();
}

}  // namespace

void spawn_download_loop(std::shared_ptr<command::AppHandle> app, SharedDownloadSlot slot, DownloadContext context) {
  runtime::spawn([app = std::move(app), slot = std::move(slot), context = std::move(context)]() mutable {
    std::shared_ptr<SlotLoops> loops = loops_of(slot);
    {
      std::lock_guard lock(slot->mutex);
      const bool still_current = slot->value && slot->value->loop == context.loop && !context.loop->abort;
      if (still_current) context.set_status(DownloadStatus::Downloading);
      if (!still_current) {
        end_loop(*loops, context);
        return;
      }
    }
    DownloadLoop(std::move(app), std::move(loops), std::move(context)).run();
  });
}

}  // namespace launcher::download
