#pragma once
// The title-bar buttons of the page act on the window "main". When it is gone
// (or never existed, as in the harness) they answer null and do nothing.

#include "app/invoke.h"
#include "command/app_handle.h"

namespace launcher {

CommandOutcome window_minimize(AppHandle& app);
// A toggle: restores a maximised window, maximises any other (also when the
// window cannot say whether it is maximised).
CommandOutcome window_maximize(AppHandle& app);
CommandOutcome window_close(AppHandle& app);

}  // namespace launcher
