#pragma once
// One pass of the download: up to eight chunk transfers at a time on the
// client's multi handle, a new one started as soon as one ends, their results
// (and, while they run, their progress) written back into the plan, and the
// plan saved as it goes. The pass ends when every transfer has ended, at a
// pause or cancel (every transfer is cut, no request is sent after it), when
// the server turns out to hold another version of the package, or when the
// download has given up.

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.h"
#include "download/chunk_transfer.h"
#include "download/download_client.h"
#include "download/download_context.h"
#include "download/download_limits.h"
#include "download/package_writeback.h"
#include "download/plan_saver.h"
#include "download/prefix_digest.h"
#include "download/validator_check.h"

namespace launcher::download {

inline constexpr std::size_t CHUNK_TASK_LIMIT = 8;

// What one pass came to.
struct PassOutcome {
  enum class End { AllEnded, Stopped, Aborted, PackageChanged, GaveUp };
  End end = End::AllEnded;
  // Bytes the file took in this pass for chunks that are still unfinished.
  std::uint64_t unfinished_bytes = 0;
  // The text of the last failed attempt or send, for the player.
  std::string last_error;
  // The longest wait a server asked for (Retry-After) in this pass.
  std::optional<std::chrono::milliseconds> retry_after;
  // Why the server holds another version of the package (End::PackageChanged).
  std::string package_change;
  // An answer named another validator than the plan's, taken as a hint only.
  bool validator_differed = false;
};

class TransferScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  // The context, digest, saver and validator check must outlive the scheduler.
  TransferScheduler(std::shared_ptr<command::AppHandle> app, const DownloadContext& context,
                    const DownloadLimits& limits, PrefixDigest& file_digest, PlanSaver& saver,
                    ValidatorCheck& validators);
  ~TransferScheduler();
  TransferScheduler(const TransferScheduler&) = delete;
  TransferScheduler& operator=(const TransferScheduler&) = delete;

  util::Result<PassOutcome> run_pass(const std::vector<ChunkState>& pending, Clock::time_point loop_start,
                                     ProgressWatch& watch);

 private:
  // One transfer with whether the multi handle currently drives it.
  struct Active {
    std::unique_ptr<ChunkTransfer> transfer;
    bool in_multi = false;
    std::uint64_t downloaded_at_start = 0;  // the chunk's count when the transfer began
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

  void start_transfer(const ChunkState& chunk, std::uint64_t total_size, ProgressReporter& progress);
  void add_to_multi(Active& a);
  // Takes the transfer's attempt out of the multi handle and lets `end` decide
  // its outcome; the transfer ends unless it waits to send again.
  template <class End>
  void end_attempt(Active& a, End end);
  // Takes the transfer out of the multi handle, writes its chunk back (a failed
  // one only when it wrote bytes; its failure is printed), and returns its
  // handle to the client.
  void end_transfer(Active& a);
  // Cuts every transfer, sends and retry waits included; what was written so far is kept.
  void end_all_transfers();
  void take_digest(const ChunkTransfer& t);
  // Writes back the chunks whose digest is done; with wait, all of them.
  void collect_digests(bool wait);
  void write_back(const ChunkState& chunk);
  // Writes back the bytes that running transfers have put into the file, so
  // that a save (or a kill) finds them recorded.
  void write_back_running();
  // Notes a server's Retry-After and the text of a failed send.
  void note_attempt(const ChunkTransfer& t);

  std::shared_ptr<command::AppHandle> app_;
  const DownloadContext& ctx_;
  const DownloadLimits& limits_;
  ValidatorCheck& validators_;
  DownloadClient& client_;
  PrefixDigest& file_digest_;
  PlanSaver& saver_;
  PackageWriteback writeback_;
  std::vector<Active> active_;
  std::vector<std::unique_ptr<Digest>> digests_;
  PassOutcome outcome_;
};

}  // namespace launcher::download
