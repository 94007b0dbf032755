#pragma once
// Processes: the list of running processes with their names, the files they
// run, their parents and owners; ending one; and starting a program detached
// from the launcher.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace launcher::platform {

struct ProcessEntry {
  long pid = 0;
  // The file name of the process's image (game.exe); on Linux the file name of
  // /proc/PID/exe, or the kernel's short name (comm) when that cannot be read.
  std::string name;
  // The file name it was started under: the script's name for a program run by
  // an interpreter, the link's name for a program started through a link; else
  // as a rule the same as `name`.
  std::string start_name;
  // When it started, in the system's units: with `pid`, this process's
  // identity, apart from a later process that gets the same id.
  std::uint64_t start_time = 0;
  // The id of the process that started it, as the system keeps it (a process
  // whose parent ended gets another one on Linux, keeps the dead id on
  // Windows); 0 when none.
  long parent_pid = 0;
  // The full path of its image, links resolved (on Linux /proc/PID/exe; on
  // Windows the image's full name); empty when it cannot be read.
  std::filesystem::path image_path;
  // For a script run by an interpreter (a "#!" line that names the program),
  // the script's full path, resolved against the process's working folder and
  // with links resolved; else empty. Windows has no such scripts: always empty.
  std::filesystem::path script_path;
  // Whether it runs as the user the launcher runs as (Linux: the same real
  // user id; Windows: the same user in its token).
  bool current_user = false;
};

// A fresh snapshot of every process of the machine.
std::vector<ProcessEntry> list_processes();

// The id of the launcher's own process.
long current_process_id();

// Whether the process runs no more: it is gone, it ended and was not yet
// reaped, or its id now belongs to another process.
bool has_ended(const ProcessEntry& process);

// The forced end of a process (Linux: SIGKILL). The result is whether the
// request was delivered. Only the process the entry names is ended, never a
// later process that got its id.
bool kill_process(const ProcessEntry& process);

// A polite request to end (Linux: SIGTERM). False when it is not supported or
// could not be delivered; the caller then kills.
bool request_termination(const ProcessEntry& process);

// Starts the program with no arguments in `working_folder`, with the launcher's
// environment and standard handles, detached: its own session, never waited
// for, and no zombie left behind. Fails with the system's message when the
// program cannot be started, and at once when either path holds a NUL.
util::Status start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder);

}  // namespace launcher::platform
