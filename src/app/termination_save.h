#pragma once
// A process told to end (SIGTERM, as a session's logout or a service manager
// sends) first saves the current download's plan, so that the next start goes
// on from where this one stood instead of from the last periodic save.

#include "app/app_state.h"

namespace launcher::app {

// Installs the SIGTERM handler once per process: the signal wakes a thread of
// its own that saves the download of `state` and then ends the process by the
// signal's default action. Later calls do nothing.
void save_download_on_termination(const AppState& state);

}  // namespace launcher::app
