#pragma once
// Paths that arrive as text (command arguments, stored records).

#include <string_view>

#include "util/result.h"

namespace launcher::util {

// A text holding a NUL names no path: every system call would see it cut short at
// the NUL, so it would name another file. Fails with the system's message for an
// invalid argument, "Invalid argument (os error 22)".
Status check_path_text(std::string_view path);

}  // namespace launcher::util
