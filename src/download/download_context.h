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
#include "runtime/slot.h"
#include "util/result.h"

namespace launcher::download {

enum class DownloadStatus : std::uint8_t { Idle = 0, Downloading = 1, Paused = 2, Cancelled = 3, Completed = 4 };

// Paused, Cancelled and Completed all stop the loop and its transfers.
inline bool stops_download(DownloadStatus status) { return status >= DownloadStatus::Paused; }

class DownloadClient;  // the shared HTTP client of the chunk requests

// The plan of one download (its chunks and their progress) behind its own lock,
// shared by the commands, the loop and every copy of the context. The resume
// file is a copy of it made under this lock.
struct SharedPlan {
  std::mutex mutex;
  DownloadMeta plan;
  // How often the resume file has been written; a save made from an older copy
  // of the plan checks it so that it never replaces a newer file.
  std::uint64_t writes = 0;
  // What the resume file may hold: Kept while the download goes on; Discarded
  // when the plan no longer describes the package on the server (the next loop
  // asks for the size again); Completed once the download finished and its
  // resume file was removed (a pass that finds chunks pending again sets Kept).
  enum class ResumeFile { Kept, Discarded, Completed };
  ResumeFile resume_file = ResumeFile::Kept;
  bool keeps_no_resume_file() const { return resume_file != ResumeFile::Kept; }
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
  std::shared_ptr<SharedPlan> meta;  // the plan
  std::shared_ptr<std::atomic<DownloadStatus>> download_status;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes;
  std::shared_ptr<DownloadClient> http_client;
  std::string expected_sha256;
  std::shared_ptr<LoopControl> loop = std::make_shared<LoopControl>();

  DownloadStatus status() const { return download_status->load(); }
  void set_status(DownloadStatus s) const { download_status->exchange(s); }
};

// Writes the context's plan to its resume file, holding the plan's lock
// throughout (game.zip is flushed first). A discarded or completed plan is not written.
util::Status save_download_meta(const DownloadContext& context);

// Saves the plan of the slot's download now, if there is one (a pause's save,
// and the one of a window that closes or a process told to end, so that the
// next start fetches again no more than the last moments of the download). The
// slot is held only to copy the context, never across the save. The plan holds
// what the loop last wrote back of its running transfers (every 200 ms).
util::Status save_active_download(runtime::Slot<DownloadContext>& active_download);

// Drops the plan: its resume file is removed and no later save of this plan
// writes one, so the next loop, or the next start in any process, makes a new
// plan from a fresh size request.
void discard_download_plan(const DownloadContext& context);

}  // namespace launcher::download
