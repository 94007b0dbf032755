#pragma once
// The active_download slot and the download loops that run over it, so that no
// two loops ever work on one download and a new start_download can stop an
// earlier loop before its own loop writes.

#include <memory>
#include <mutex>
#include <vector>

#include "download/download_context.h"
#include "runtime/slot.h"

namespace launcher::download {

struct SlotLoops {
  // Held by start_download and resume_download from their first look at running
  // loops until their own loop is registered, so neither can slip a loop past the other.
  std::mutex lifecycle;
  std::mutex mutex;
  std::vector<std::shared_ptr<LoopControl>> running;
};

// The current download, and the loops of this slot: the same object for the
// slot's whole life.
struct DownloadSlot : runtime::Slot<DownloadContext> {
  std::shared_ptr<SlotLoops> loops = std::make_shared<SlotLoops>();
};
using SharedDownloadSlot = std::shared_ptr<DownloadSlot>;

inline SharedDownloadSlot make_download_slot() { return std::make_shared<DownloadSlot>(); }

inline std::shared_ptr<SlotLoops> loops_of(const SharedDownloadSlot& slot) { return slot->loops; }

// Marks the context's loop as running and registers it; false when it already runs.
// With set_downloading, the status becomes Downloading under the same lock, so a
// loop that is deciding to stop sees it.
bool claim_loop(SlotLoops& loops, const DownloadContext& context, bool set_downloading);

// The loop's decision to end after a pause or cancel: true (and the mark cleared)
// when the status still stops the download or the loop was aborted; false when a
// resume came meanwhile, and the loop goes on.
bool end_loop_if_stopped(SlotLoops& loops, const DownloadContext& context);

// Clears the mark unconditionally (the loop failed or never began).
void end_loop(SlotLoops& loops, const DownloadContext& context);

// The end of a loop that finished the download: the status becomes Completed
// and the mark is cleared together, so a resume that came while the loop was
// finishing is either overtaken here (the download is complete) or, coming
// after, starts a new loop; it is never left without a loop to report.
void end_loop_completed(SlotLoops& loops, const DownloadContext& context);

// Aborts every registered loop of the slot and waits until each has ended.
void stop_running_loops(SlotLoops& loops);

}  // namespace launcher::download
