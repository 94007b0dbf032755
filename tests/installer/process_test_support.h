#pragma once
// Real processes for the game-control tests: programs the test starts as its
// own children, and a look at what runs in a test's folder. Nothing here
// signals a process that the test did not start: children are ended by their
// own id, and the sweep of a folder touches only processes that run a program
// from it or work in it (a test's folder is a fresh temporary one).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::test {

// A program started as the test's own child in its own folder (or `folder`),
// with `args` after its path; optionally as another user (the test must be
// root). Killed and reaped when the object goes.
class ChildProgram {
 public:
  explicit ChildProgram(const std::filesystem::path& program, std::vector<std::string> args = {},
                        std::optional<uid_t> user = std::nullopt,
                        const std::optional<std::filesystem::path>& folder = std::nullopt);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  // True until the process has ended (it is reaped then).
  bool running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The ids of the processes (the test's own excepted) whose image or working
// folder lies inside `folder`.
std::vector<pid_t> processes_in(const std::filesystem::path& folder);

// Kills what processes_in finds, until nothing is left (a few rounds at most).
void end_processes_in(const std::filesystem::path& folder);

// Ends what runs in the folder when the test ends, however it ends.
struct EndProcessesAtExit {
  std::filesystem::path folder;
  ~EndProcessesAtExit() { end_processes_in(folder); }
};

}  // namespace launcher::test
