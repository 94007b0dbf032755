#pragma once
// The four commands through which the page drives a download.

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/invoke.h"
#include "util/result.h"

namespace launcher {

// Each answers JSON null or its message text.

// Prepares the download of the configured package into installPath/game.zip and
// starts its loop; answers before any chunk is fetched.
CommandOutcome start_download(std::shared_ptr<AppHandle> app, const std::string& install_path, AppState& state);

// Sets Paused, waits PAUSE_SAVE_DELAY, then saves the resume file.
CommandOutcome pause_download(AppState& state);

// Sets Downloading and makes sure a loop runs over the current download.
CommandOutcome resume_download(std::shared_ptr<AppHandle> app, AppState& state);

// Sets Cancelled and empties the slot; the files stay for a later start_download.
CommandOutcome cancel_download(AppState& state);

}  // namespace launcher
