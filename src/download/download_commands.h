#pragma once
// The four commands through which the page drives a download.

#include <memory>
#include <string>

#include "command/app_handle.h"
#include "command/command_outcome.h"
#include "config/game_config.h"
#include "download/download_slot.h"
#include "runtime/slot.h"

namespace launcher::download {

// Each answers JSON null or its message text.

// Prepares the download of the configured package into installPath/game.zip and
// starts its loop; answers before any chunk is fetched.
command::CommandOutcome start_download(std::shared_ptr<command::AppHandle> app, const std::string& install_path,
                                       runtime::Slot<config::GameConfig>& loaded_config,
                                       const SharedDownloadSlot& active_download);

// Sets Paused, waits PAUSE_SAVE_DELAY, then saves the resume file.
command::CommandOutcome pause_download(runtime::Slot<DownloadContext>& active_download);

// Sets Downloading and makes sure a loop runs over the current download.
command::CommandOutcome resume_download(std::shared_ptr<command::AppHandle> app,
                                        const SharedDownloadSlot& active_download);

// Sets Cancelled and empties the slot; the files stay for a later start_download.
command::CommandOutcome cancel_download(runtime::Slot<DownloadContext>& active_download);

}  // namespace launcher::download
