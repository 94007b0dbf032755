#pragma once
// The download loop: passes over the pending chunks (at most 20 in a row that
// gain nothing), each run by the transfer scheduler (transfer_scheduler.h), the
// plan saved to the resume file as progress is made (plan_saver.h), and at the
// end the whole-file digest, "download://complete" or "download://error".

#include <memory>

#include "command/app_handle.h"
#include "download/download_context.h"
#include "download/download_slot.h"
#include "runtime/slot.h"

namespace launcher::download {

inline constexpr std::uint64_t MAX_DOWNLOAD_PASSES = 20;

// Runs the loop of `context` as a detached task. The caller has claimed the
// context's loop mark (claim_loop). The loop begins only if the slot still holds
// this download when it starts (a cancel or a newer start_download may have
// come first); otherwise it ends without a word.
void spawn_download_loop(std::shared_ptr<command::AppHandle> app, SharedDownloadSlot slot, DownloadContext context);

}  // namespace launcher::download
