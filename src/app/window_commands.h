#pragma once
// The title-bar buttons of the page act on the window "main". When it is gone
// (or never existed, as in the harness) they answer null and do nothing.

#include "app/invoke.h"
#include "command/app_handle.h"

namespace launcher::app {

command::CommandOutcome window_minimize(command::AppHandle& app);
// A toggle: restores a maximised window, maximises any other (also when the
// window cannot say whether it is maximised).
command::CommandOutcome window_maximize(command::AppHandle& app);
command::CommandOutcome window_close(command::AppHandle& app);

}  // namespace launcher::app
