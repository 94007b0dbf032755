#pragma once
// The names of a running process, read from /proc/PID (Linux side of the
// process list).

#include <string>

namespace launcher::platform {

// The file name of the process's image (/proc/PID/exe), or its short name
// (comm) when the image cannot be read. Empty when the process is gone.
std::string image_name(const std::string& proc_dir);

// The file name the process was started under, which differs from its image's
// for a script (its image is the interpreter) and for a program started through
// a link (its image is the link's target). Empty when the process is gone.
std::string start_name(const std::string& proc_dir);

}  // namespace launcher::platform
