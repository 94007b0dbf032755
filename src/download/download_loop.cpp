#include "download/download_loop.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "download/archive_writeback.h"
#include "download/chunk_transfer.h"
#include "download/download_client.h"
#include "download/package_file.h"
#include "download/package_plan.h"
#include "download/prefix_digest.h"
#include "download/sha256.h"
#include "json/writer.h"
#include "log/logger.h"
#include "runtime/runtime.h"
#include "util/ascii_text.h"
#include "util/console.h"

namespace launcher::download {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto STOP_CHECK_INTERVAL = milliseconds(50);
// Progress written back by transfers reaches the resume file at least this often.
constexpr auto kProgressSaveInterval = std::chrono::seconds(1);

class DownloadLoop {
 public:
  DownloadLoop(std::shared_ptr<command::AppHandle> app, std::shared_ptr<SlotLoops> loops, DownloadContext context)
      : app_(std::move(app)),
        loops_(std::move(loops)),
        ctx_(std::move(context)),
        client_(*ctx_.http_client),
        file_digest_(ctx_.zip_path),
        writeback_(ctx_.zip_path) {}

  void run();

 private:
  enum class Ending { Completed, Stopped };
  enum class PassEnd { AllEnded, Stopped, Aborted, PackageChanged };

  // One transfer with whether the multi handle currently drives it.
  struct Active {
    std::unique_ptr<ChunkTransfer> transfer;
    bool in_multi = false;
  };

  // The digest of a finished chunk that earlier runs partly wrote, taken on the
  // pool for blocking work from the chunk's bytes in the file (those just
  // written still in the page cache), so that hashing never holds up the
  // transfers. The chunk is written back when it is done.
  struct Digest {
    ChunkState chunk;
    std::optional<util::Result<std::string>> hex;
    std::atomic<bool> done{false};
    std::future<void> job;
  };

  util::Result<Ending> run_passes();
  util::Result<PassEnd> run_pass(const std::vector<ChunkState>& pending);
  util::Result<Ending> finish();
  // A new plan from a fresh size request, for a plan that was discarded.
  util::Status plan_again();
  bool plan_discarded();

  void start_transfer(const ChunkState& chunk, std::uint64_t total_size, const std::string& validator,
                      ProgressReporter& progress);
  void add_to_multi(Active& a);
  // Takes the transfer's attempt out of the multi handle and lets `end` decide
  // its outcome; the transfer ends unless it waits to send again.
  template <class End>
  void end_attempt(Active& a, End end);
  // Takes the transfer out of the multi handle, writes its chunk back (a failed
  // one only when it wrote bytes; its failure is printed), and returns its
  // handle to the client.
  void end_transfer(Active& a);
  void end_all_transfers();
  void take_digest(const ChunkTransfer& t);
  // Writes back the chunks whose digest is done; with wait, all of them.
  void collect_digests(bool wait);
  void write_back(const ChunkState& chunk);
  // Saves the plan as it stands (after the archive has been flushed).
  util::Status save();
  // At most once a second while transfers run: saves a copy of the plan on the
  // pool for blocking work, where flushing the archive never holds up the
  // transfers. A failure of the previous such save is returned.
  util::Status save_if_due();

  std::shared_ptr<command::AppHandle> app_;
  std::shared_ptr<SlotLoops> loops_;
  DownloadContext ctx_;
  DownloadClient& client_;
  Clock::time_point loop_start_;
  std::vector<Active> active_;
  std::vector<std::unique_ptr<Digest>> digests_;
  PrefixDigest file_digest_;
  ArchiveWriteback writeback_;
  bool dirty_ = false;  // a chunk was written back since the last save
  // Why a transfer found another version of the package on the server; the
  // pass ends and the plan is discarded.
  std::optional<std::string> package_change_;
  bool planned_again_ = false;       // after a change: a second one fails the download
  bool validator_differed_ = false;  // answers named another version: a failed digest starts anew once
  bool pending_chunk_grew_ = false;  // a chunk left unfinished in this pass took bytes
  Clock::time_point last_save_{};
  std::future<util::Status> background_save_;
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
  std::uint64_t pass = 0;
  // Passes that left every pending chunk as it was; a line that breaks off each
  // answer still adds bytes every pass and must be allowed to finish.
  std::uint64_t idle_passes = 0;
  for (;;) {
    if (ctx_.loop->abort || stops_download(ctx_.status())) {
      util::Status saved = save();
      if (!saved && !ctx_.loop->abort) return util::failure_of(saved);
      if (end_loop_if_stopped(*loops_, ctx_)) return Ending::Stopped;
      // A resume came while the loop was stopping: go on as a fresh loop would.
      loop_start_ = Clock::now();
      pass = 0;
      idle_passes = 0;
      continue;
    }
    if (plan_discarded()) {
      util::Status planned = plan_again();
      if (!planned) return util::failure_of(planned);
      pass = 0;
      idle_passes = 0;
    }

    std::vector<ChunkState> pending;
    std::uint64_t recorded = 0;
    {
      std::lock_guard lock(ctx_.meta->mutex);
      auto reconciled = reconcile_package_file(ctx_.zip_path, ctx_.meta->meta);
      if (!reconciled) return util::failure_of(reconciled);
      if (*reconciled) {
        dirty_ = true;
        file_digest_.restart();
      }
      pending = collect_pending_chunks(ctx_.meta->meta);
      if (!pending.empty()) ctx_.meta->completed = false;  // the plan lost bytes since it completed
      recorded = recorded_bytes(ctx_.meta->meta);
      file_digest_.advance(ctx_.meta->meta);  // chunks finished earlier are hashed meanwhile
    }
    if (pending.empty()) {
      util::Result<Ending> finished = finish();
      // The digest proves what answers with other validators hinted: the
      // package changed. The plan is gone; the download starts anew once.
      if (finished || !validator_differed_ || planned_again_ || !plan_discarded()) return finished;
      planned_again_ = true;
      validator_differed_ = false;
      util::write_console(stderr, "⚠️ " + finished.error() + "，重新开始下载\n");
      continue;
    }

    ++pass;
    if (idle_passes >= MAX_DOWNLOAD_PASSES) {
      return util::fail("下载失败：重试" + std::to_string(MAX_DOWNLOAD_PASSES) + "次后仍有" +
                        std::to_string(pending.size()) + "个分块未完成");
    }
    if (pass >= 2) {
      util::write_console(
          stderr, "🔄 第 " + std::to_string(pass) + " 轮下载，剩余 " + std::to_string(pending.size()) + " 个分块\n");
    }
    // Progress restarts each pass from what the plan records; bytes of failed
    // attempts are taken out again.
    ctx_.downloaded_bytes->exchange(recorded);

    pending_chunk_grew_ = false;
    auto ended = run_pass(pending);
    if (!ended) return util::failure_of(ended);
    if (*ended == PassEnd::PackageChanged) {
      // Bytes of two versions must never make one file: the plan goes, and the
      // download starts anew once. A package that keeps changing fails it.
      discard_download_plan(ctx_);
      std::string change = std::move(*package_change_);
      package_change_.reset();
      if (planned_again_) return util::fail(change);
      planned_again_ = true;
      util::write_console(stderr, "⚠️ " + change + "，重新开始下载\n");
      continue;
    }
    if (*ended == PassEnd::AllEnded) {
      if (!pending_chunk_grew_) ++idle_passes;
      util::Status saved = save();
      if (!saved) return util::failure_of(saved);
    }
  }
}

util::Result<DownloadLoop::PassEnd> DownloadLoop::run_pass(const std::vector<ChunkState>& pending) {
  std::uint64_t total_size = 0;
  std::string validator;
  {
    std::lock_guard lock(ctx_.meta->mutex);
    total_size = ctx_.meta->meta.total_size;
    validator = ctx_.meta->meta.validator.value_or("");
  }
  ProgressReporter progress(app_, ctx_.downloaded_bytes, total_size, loop_start_);
  std::deque<ChunkState> queue(pending.begin(), pending.end());
  CURLM* multi = client_.multi();
  bool stopping = false;

  for (;;) {
    if (ctx_.loop->abort || package_change_) {
      end_all_transfers();
      progress.flush(true);
      return ctx_.loop->abort ? PassEnd::Aborted : PassEnd::PackageChanged;
    }
    collect_digests(false);

    // A pause or cancel: transfers that receive a body stop now (one that gets
    // data stops at its next piece anyway); sends and retry waits run on, and no
    // new transfer starts.
    const bool stop_seen = stops_download(ctx_.status());
    if (stop_seen) {
      for (Active& a : active_) {
        if (a.transfer->stop_if_receiving()) end_transfer(a);
      }
      std::erase_if(active_, [](const Active& a) { return a.transfer == nullptr; });
      if (!stopping) {
        stopping = true;
        util::Status saved = save();
        if (!saved) {
          end_all_transfers();
          return util::failure_of(saved);
        }
      }
    } else {
      stopping = false;  // resumed before the pass wound down
      while (active_.size() < CHUNK_TASK_LIMIT && !queue.empty()) {
        start_transfer(queue.front(), total_size, validator, progress);
        queue.pop_front();
      }
    }
    progress.flush(active_.empty());
    if (active_.empty() && digests_.empty()) return stopping ? PassEnd::Stopped : PassEnd::AllEnded;

    // Retry waits that are over send again.
    Clock::time_point now = Clock::now();
    Clock::time_point wake = now + STOP_CHECK_INTERVAL;
    for (Active& a : active_) {
      if (a.transfer->phase() != ChunkTransfer::Phase::Waiting) continue;
      if (a.transfer->retry_at() <= now) {
        a.transfer->begin_attempt();
        add_to_multi(a);
      } else {
        wake = std::min(wake, a.transfer->retry_at());
      }
    }

    int still_running = 0;
    curl_multi_perform(multi, &still_running);
    writeback_.note_downloaded(ctx_.downloaded_bytes->load());
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = std::find_if(active_.begin(), active_.end(),
                             [&](const Active& a) { return a.transfer && a.transfer->easy() == msg->easy_handle; });
      if (it == active_.end()) continue;
      const CURLcode code = msg->data.result;
      end_attempt(*it, [code](ChunkTransfer& t) { t.on_done(code); });
    }
    const Clock::time_point after = Clock::now();
    for (Active& a : active_) {
      if (a.transfer && a.in_multi && a.transfer->stalled(after)) {
        end_attempt(a, [](ChunkTransfer& t) { t.on_stalled(); });
      }
      if (a.transfer && !a.transfer->write_if_quiet(after)) end_transfer(a);
    }
    std::erase_if(active_, [](const Active& a) { return a.transfer == nullptr; });

    util::Status saved = save_if_due();
    if (!saved) {
      end_all_transfers();
      return util::failure_of(saved);
    }
    if (active_.empty() && digests_.empty()) continue;  // start the next transfers at once

    auto timeout = std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(0, timeout)), nullptr);
  }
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
    ctx_.meta->completed = true;
    std::error_code ignored;
    std::filesystem::remove(ctx_.meta_path, ignored);
  }
  return Ending::Completed;  // the status becomes Completed as the loop's mark is cleared
}

bool DownloadLoop::plan_discarded() {
  std::lock_guard lock(ctx_.meta->mutex);
  return ctx_.meta->discarded;
}

util::Status DownloadLoop::plan_again() {
  // A save of the discarded plan still under way must not land after the new one.
  if (background_save_.valid()) (void)background_save_.get();
  auto version = fetch_package_size(ctx_.request_url);
  if (!version) return util::failure_of(version);
  auto plan = plan_for_version(ctx_.request_url, *version, ctx_.zip_path);
  if (!plan) return util::failure_of(plan);
  {
    std::lock_guard lock(ctx_.meta->mutex);
    ctx_.meta->meta = std::move(*plan);
    ctx_.meta->discarded = false;
  }
  // The pass's check of game.zip gives it the new length.
  file_digest_.restart();
  ctx_.downloaded_bytes->exchange(0);
  dirty_ = true;
  return util::ok_status();
}

void DownloadLoop::start_transfer(const ChunkState& chunk, std::uint64_t total_size, const std::string& validator,
                                  ProgressReporter& progress) {
  CURL* easy = client_.take_easy();
  Active a;
  a.transfer =
      std::make_unique<ChunkTransfer>(easy, ctx_.request_url, ctx_.zip_path, chunk, total_size, validator,
                                      validators_are_proof(ctx_.expected_sha256), *ctx_.download_status, progress);
  if (a.transfer->phase() == ChunkTransfer::Phase::Failed) return end_transfer(a);  // could not be set up
  add_to_multi(a);
  active_.push_back(std::move(a));
}

void DownloadLoop::add_to_multi(Active& a) {
  curl_multi_add_handle(client_.multi(), a.transfer->easy());
  a.in_multi = true;
}

template <class End>
void DownloadLoop::end_attempt(Active& a, End end) {
  curl_multi_remove_handle(client_.multi(), a.transfer->easy());
  a.in_multi = false;
  end(*a.transfer);
  if (a.transfer->phase() != ChunkTransfer::Phase::Waiting) end_transfer(a);
}

void DownloadLoop::end_transfer(Active& a) {
  ChunkTransfer& t = *a.transfer;
  if (t.wrote_bytes() && !t.chunk().finished() && !t.package_changed()) pending_chunk_grew_ = true;
  if (a.in_multi) {
    curl_multi_remove_handle(client_.multi(), t.easy());
    a.in_multi = false;
  }
  if (t.validator_differed()) validator_differed_ = true;
  if (t.package_changed()) {
    if (!package_change_) package_change_ = t.error();
  } else if (t.phase() == ChunkTransfer::Phase::Failed) {
    util::write_console(stderr, "⚠️ 分块下载失败（将稍后重试）: " + t.error() + "\n");
    // What the file took before the failure is kept: the next attempt goes on from there.
    if (t.wrote_bytes()) write_back(t.chunk());
  } else if (t.phase() == ChunkTransfer::Phase::Finished) {
    if (std::optional<std::string> hex = t.whole_chunk_digest()) {
      ChunkState chunk = t.chunk();
      chunk.hash = std::move(*hex);
      write_back(chunk);
    } else {
      take_digest(t);  // earlier runs wrote part of the chunk: its bytes are read back
    }
  } else {
    write_back(t.chunk());  // stopped: the chunk keeps its earlier digest
  }
  CURL* easy = t.easy();
  a.transfer.reset();
  client_.release_easy(easy);
}

void DownloadLoop::end_all_transfers() {
  for (Active& a : active_) {
    // Sends and retry waits are cut short; what was written so far is kept.
    a.transfer->stop_if_receiving();
    end_transfer(a);
  }
  active_.clear();
  collect_digests(true);
}

void DownloadLoop::take_digest(const ChunkTransfer& t) {
  auto digest = std::make_unique<Digest>();
  digest->chunk = t.chunk();
  Digest* d = digest.get();
  // The job holds the client: once `done` is seen the loop may end and drop the
  // last other reference before the wake-up call below has been made.
  digest->job = runtime::spawn_blocking(
      [d, client = ctx_.http_client, path = ctx_.zip_path, offset = t.chunk().offset, length = t.chunk().downloaded] {
        // The whole chunk as the file holds it, earlier runs' bytes included.
        d->hex = hash_file_range(path, offset, length);
        d->done = true;
        curl_multi_wakeup(client->multi());  // the loop writes the chunk back at once
      });
  digests_.push_back(std::move(digest));
}

void DownloadLoop::collect_digests(bool wait) {
  std::erase_if(digests_, [&](const std::unique_ptr<Digest>& d) {
    if (wait) d->job.wait();
    if (!d->done) return false;
    if (d->hex->ok()) {
      d->chunk.hash = d->hex->value();
      write_back(d->chunk);
    } else {
      // The bytes could not be read back (the file went away): the chunk is
      // not recorded and is fetched again.
      util::write_console(stderr, "⚠️ 分块下载失败（将稍后重试）: " + d->hex->error() + "\n");
    }
    return true;
  });
}

void DownloadLoop::write_back(const ChunkState& chunk) {
  std::lock_guard lock(ctx_.meta->mutex);
  auto& chunks = ctx_.meta->meta.chunks;
  auto it = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkState& c) { return c.index == chunk.index; });
  if (it == chunks.end()) return;
  *it = chunk;
  dirty_ = true;
  if (chunk.finished()) file_digest_.advance(ctx_.meta->meta);
}

util::Status DownloadLoop::save() {
  // A copy still being saved is older than what this save writes.
  if (background_save_.valid()) (void)background_save_.get();
  util::Status saved = save_download_meta(ctx_);
  if (saved) {
    dirty_ = false;
    last_save_ = Clock::now();
  }
  return saved;
}

util::Status DownloadLoop::save_if_due() {
  if (background_save_.valid()) {
    if (background_save_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return util::ok_status();
    if (util::Status previous = background_save_.get(); !previous) return previous;
  }
  if (!dirty_ || Clock::now() - last_save_ < kProgressSaveInterval) return util::ok_status();

  DownloadMeta copy;
  std::uint64_t writes = 0;
  {
    std::lock_guard lock(ctx_.meta->mutex);
    copy = ctx_.meta->meta;
    writes = ctx_.meta->writes;
  }
  dirty_ = false;
  last_save_ = Clock::now();
  // Every byte the copy records was written before the copy was taken, so the
  // flush that follows puts all of them on the disk before the plan says so.
  background_save_ = runtime::spawn_blocking(
      [meta = ctx_.meta, zip_path = ctx_.zip_path, meta_path = ctx_.meta_path, copy = std::move(copy), writes]() {
        if (util::Status flushed = flush_package_file(zip_path); !flushed) return flushed;
        std::lock_guard lock(meta->mutex);
        // A newer plan is on the disk already, or no plan belongs there (discarded, or completed meanwhile).
        if (meta->writes != writes || meta->keeps_no_resume_file()) return util::ok_status();
        util::Status written = write_download_meta_file(meta_path, copy);
        if (written) ++meta->writes;
        return written;
      });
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
