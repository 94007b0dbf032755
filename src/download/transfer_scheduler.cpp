#include "download/transfer_scheduler.h"

#include <algorithm>

#include "download/sha256.h"
#include "runtime/runtime.h"
#include "util/console.h"

namespace launcher::download {
namespace {

using std::chrono::milliseconds;

// The plan learns what running transfers have written at least this often, so
// that a save of the plan at any moment (a periodic one, or one at a window's
// close or a SIGTERM) records all but the last moments of them.
constexpr auto kRunningWriteBackInterval = milliseconds(200);

}  // namespace

TransferScheduler::TransferScheduler(std::shared_ptr<command::AppHandle> app, const DownloadContext& context,
                                     const DownloadLimits& limits, PrefixDigest& file_digest, PlanSaver& saver,
                                     ValidatorCheck& validators)
    : app_(std::move(app)),
      ctx_(context),
      limits_(limits),
      validators_(validators),
      client_(*context.http_client),
      file_digest_(file_digest),
      saver_(saver),
      writeback_(context.zip_path) {}

TransferScheduler::~TransferScheduler() { end_all_transfers(); }

util::Result<PassOutcome> TransferScheduler::run_pass(const std::vector<ChunkState>& pending,
                                                      Clock::time_point loop_start, ProgressWatch& watch) {
  outcome_ = PassOutcome{};
  std::uint64_t total_size = 0;
  {
    std::lock_guard lock(ctx_.meta->mutex);
    total_size = ctx_.meta->plan.total_size;
  }
  ProgressReporter progress(app_, ctx_.downloaded_bytes, total_size, loop_start);
  std::deque<ChunkState> queue(pending.begin(), pending.end());
  CURLM* multi = client_.multi();
  std::uint64_t counted = ctx_.downloaded_bytes->load();
  Clock::time_point last_running_write_back = Clock::now();
  // Tells the give-up clock what the file took since the last look.
  auto count_received = [&](Clock::time_point now) {
    const std::uint64_t c = ctx_.downloaded_bytes->load();
    if (c > counted) watch.add(c - counted, now);
    counted = std::max(counted, c);
  };
  auto end_pass = [&](PassOutcome::End end) {
    end_all_transfers();
    progress.flush(true);
    count_received(Clock::now());
    outcome_.end = end;
    return outcome_;
  };

  for (;;) {
    if (ctx_.loop->abort) return end_pass(PassOutcome::End::Aborted);
    if (!outcome_.package_change.empty()) return end_pass(PassOutcome::End::PackageChanged);
    // A pause or cancel cuts every transfer: bodies stop at once, and sends and
    // retry waits are dropped, so that no request goes out after it.
    if (stops_download(ctx_.status())) return end_pass(PassOutcome::End::Stopped);
    if (watch.gave_up(Clock::now())) return end_pass(PassOutcome::End::GaveUp);
    collect_digests(false);

    while (active_.size() < CHUNK_TASK_LIMIT && !queue.empty()) {
      start_transfer(queue.front(), total_size, progress);
      queue.pop_front();
    }
    progress.flush(active_.empty());
    if (active_.empty() && digests_.empty()) {
      count_received(Clock::now());
      return outcome_;
    }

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
    count_received(after);

    if (after - last_running_write_back >= kRunningWriteBackInterval) {
      write_back_running();
      last_running_write_back = after;
    }
    util::Status saved = saver_.save_if_due();
    if (!saved) {
      end_all_transfers();
      return util::failure_of(saved);
    }
    if (active_.empty() && digests_.empty()) continue;  // start the next transfers at once

    auto timeout = std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(0, timeout)), nullptr);
  }
}

void TransferScheduler::start_transfer(const ChunkState& chunk, std::uint64_t total_size, ProgressReporter& progress) {
  CURL* easy = client_.take_easy();
  Active a;
  a.downloaded_at_start = chunk.downloaded;
  a.transfer = std::make_unique<ChunkTransfer>(easy, ctx_.request_url, ctx_.zip_path, chunk, total_size, validators_,
                                               *ctx_.download_status, progress);
  if (a.transfer->phase() == ChunkTransfer::Phase::Failed) return end_transfer(a);  // could not be set up
  // Below the lowest speed over a stretch a little longer than the stall limit
  // (which ends an attempt that gets nothing at all), the line is as good as
  // stalled: the attempt ends and the chunk goes on in a later one.
  const auto window = std::chrono::ceil<std::chrono::seconds>(download_stall_limit()) + std::chrono::seconds(1);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits_.lowest_speed_bps));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(window.count()));
  add_to_multi(a);
  active_.push_back(std::move(a));
}

void TransferScheduler::add_to_multi(Active& a) {
  curl_multi_add_handle(client_.multi(), a.transfer->easy());
  a.in_multi = true;
}

template <class End>
void TransferScheduler::end_attempt(Active& a, End end) {
  curl_multi_remove_handle(client_.multi(), a.transfer->easy());
  a.in_multi = false;
  end(*a.transfer);
  note_attempt(*a.transfer);
  if (a.transfer->phase() != ChunkTransfer::Phase::Waiting) end_transfer(a);
}

void TransferScheduler::note_attempt(const ChunkTransfer& t) {
  if (auto asked = t.server_retry_after())
    outcome_.retry_after = std::max(outcome_.retry_after.value_or(*asked), *asked);
  const bool failed_send = t.phase() == ChunkTransfer::Phase::Waiting || t.phase() == ChunkTransfer::Phase::Failed;
  if (failed_send && !t.error().empty() && !t.package_changed()) outcome_.last_error = t.error();
}

void TransferScheduler::end_transfer(Active& a) {
  ChunkTransfer& t = *a.transfer;
  if (!t.chunk().finished()) outcome_.unfinished_bytes += t.chunk().downloaded - a.downloaded_at_start;
  if (a.in_multi) {
    curl_multi_remove_handle(client_.multi(), t.easy());
    a.in_multi = false;
  }
  if (t.validator_differed()) outcome_.validator_differed = true;
  if (t.package_changed()) {
    if (outcome_.package_change.empty()) outcome_.package_change = t.error();
  } else if (t.phase() == ChunkTransfer::Phase::Failed) {
    util::write_console(stderr, "⚠️ 分块下载失败（将稍后重试）: " + t.error() + "\n");
    outcome_.last_error = t.error();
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
    write_back(t.chunk());  // stopped or cut: the chunk keeps its earlier digest
  }
  CURL* easy = t.easy();
  a.transfer.reset();
  client_.release_easy(easy);
}

void TransferScheduler::end_all_transfers() {
  for (Active& a : active_) {
    a.transfer->stop_if_receiving();
    end_transfer(a);
  }
  active_.clear();
  collect_digests(true);
}

void TransferScheduler::take_digest(const ChunkTransfer& t) {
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

void TransferScheduler::collect_digests(bool wait) {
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
      outcome_.last_error = d->hex->error();
    }
    return true;
  });
}

void TransferScheduler::write_back(const ChunkState& chunk) {
  std::lock_guard lock(ctx_.meta->mutex);
  auto& chunks = ctx_.meta->plan.chunks;
  auto it = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkState& c) { return c.index == chunk.index; });
  if (it == chunks.end()) return;
  *it = chunk;
  saver_.plan_changed();
  if (chunk.finished()) file_digest_.advance(ctx_.meta->plan);
}

void TransferScheduler::write_back_running() {
  for (const Active& a : active_) {
    const ChunkTransfer& t = *a.transfer;
    // A full chunk is written back with its digest when its transfer ends, a moment later.
    if (t.wrote_bytes() && !t.chunk().finished()) write_back(t.chunk());
  }
}

}  // namespace launcher::download
