#pragma once
// The names of a running process and the files it runs, read from /proc/PID
// (Linux side of the process list).

#include <filesystem>
#include <string>

namespace launcher::platform {

struct ProcessNames {
  // The file name of the process's image (/proc/PID/exe), or its short name
  // (comm) when the image cannot be read. Empty when the process is gone.
  std::string image_name;
  // The file name the process was started under, which differs from its
  // image's for a script (its image is the interpreter) and for a program
  // started through a link (its image is the link's target).
  std::string start_name;
  // The image's full path; empty when it cannot be read.
  std::filesystem::path image_path;
  // The full path of the script an interpreter runs; empty for any other process.
  std::filesystem::path script_path;
};

ProcessNames read_process_names(const std::string& proc_dir);

}  // namespace launcher::platform
