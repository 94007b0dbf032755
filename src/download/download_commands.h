#pragma once
// The four commands through which the page drives a download.

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "util/result.h"

namespace launcher {

// Prepares the download of the configured package into installPath/game.zip and
// starts its loop; answers before any chunk is fetched.
Status start_download(std::shared_ptr<AppHandle> app, const std::string& install_path, AppState& state);

// Sets Paused, waits PAUSE_SAVE_DELAY, then saves the resume file.
Status pause_download(AppState& state);

// Sets Downloading and makes sure a loop runs over the current download.
void resume_download(std::shared_ptr<AppHandle> app, AppState& state);

// Sets Cancelled and empties the slot; the files stay for a later start_download.
void cancel_download(AppState& state);

// The command bodies of the table: parameters in the command's own order, then
// JSON null or the message.
CommandOutcome run_start_download_command(CommandCall& call);
CommandOutcome run_pause_download_command(CommandCall& call);
CommandOutcome run_resume_download_command(CommandCall& call);
CommandOutcome run_cancel_download_command(CommandCall& call);

}  // namespace launcher
