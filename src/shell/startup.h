#pragma once
// Start-up: registers the shell's facilities and the managed state, installs the
// command dispatcher, builds the application definition on a thread of its own
// and hands everything to the shell. Failures end the process with exit code 101;
// the closing of the last window ends it with exit code 0.

#include "shell/shell.h"

namespace launcher::shell {

// Never returns.
[[noreturn]] void run(ShellExtras extras = {});

}  // namespace launcher::shell
