#pragma once
// The download loop: passes over the pending chunks (at most 20), up to eight
// ranged transfers at a time, the resume file saved as progress is made, and at
// the end the whole-file digest, "download://complete" or "download://error".

#include <memory>

#include "command/app_handle.h"
#include "download/download_context.h"
#include "download/download_slot.h"
#include "runtime/slot.h"

namespace launcher::download {

inline constexpr std::uint64_t MAX_DOWNLOAD_PASSES = 20;
inline constexpr std::size_t CHUNK_TASK_LIMIT = 8;

// Runs the loop of `context` as a detached task. The caller has claimed the
// context's loop mark (claim_loop). The loop begins only if the slot still holds
// this download when it starts (a cancel or a newer start_download may have
// come first); otherwise it ends without a word.
void spawn_download_loop(std::shared_ptr<command::AppHandle> app, SharedDownloadSlot slot, DownloadContext context);

}  // namespace launcher::download
