#pragma once
// The record of the current download, kept in AppState's active_download slot.
// A copy shares the plan, the status, the byte counter, the client and the
// loop mark.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "download/download_meta.h"
#include "util/result.h"

namespace launcher::download {

enum class DownloadStatus : std::uint8_t { Idle = 0, Downloading = 1, Paused = 2, Cancelled = 3, Completed = 4 };

// Paused, Cancelled and Completed all stop the loop and its transfers.
inline bool stops_download(DownloadStatus status) { return status >= DownloadStatus::Paused; }

class DownloadClient;  // the shared HTTP client of the chunk requests

struct SharedMeta {
  std::mutex mutex;
  DownloadMeta meta;
  // How often the resume file has been written; a save made from an older copy
  // of the plan checks it so that it never replaces a newer file.
  std::uint64_t writes = 0;
  // The plan no longer describes the package on the server (discard_download_plan):
  // no save writes it, and the next loop asks for the size again.
  bool discarded = false;
  // The download completed and its resume file was removed: no save writes it
  // again (a pause that came during the final digest saves nothing), until a
  // pass finds chunks pending once more.
  bool completed = false;
  // Whether the resume file must stay off the disk, whatever a save holds.
  bool keeps_no_resume_file() const { return discarded || completed; }
};

// Whether a loop runs over this download. `running` changes only under `mutex`,
// together with the loop's decision to stop or a resume's decision to start one,
// so a resume that meets a stopping loop is never lost. `abort` makes a running
// loop drop its transfers at once and end (a new start_download takes over).
struct LoopControl {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  std::atomic<bool> abort{false};
};

struct DownloadContext {
  std::string request_url;
  std::filesystem::path zip_path;
  std::filesystem::path meta_path;
  std::shared_ptr<SharedMeta> meta;
  std::shared_ptr<std::atomic<DownloadStatus>> download_status;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes;
  std::shared_ptr<DownloadClient> http_client;
  std::string expected_sha256;
  std::shared_ptr<LoopControl> loop = std::make_shared<LoopControl>();

  DownloadStatus status() const { return download_status->load(); }
  void set_status(DownloadStatus s) const { download_status->exchange(s); }
};

// Writes the context's plan to its resume file, holding the plan's lock
// throughout. A discarded plan is not written.
util::Status save_download_meta(const DownloadContext& context);

// Drops the plan: its resume file is removed and no later save of this plan
// writes one, so the next loop, or the next start in any process, makes a new
// plan from a fresh size request.
void discard_download_plan(const DownloadContext& context);

}  // namespace launcher::download
