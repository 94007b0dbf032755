/*
 * Starts test programs as children with fork and execv, and finds processes by reading /proc. The
 * ChildProgram constructor forks; the child may switch to another user, changes into the working
 * folder and execs, while running() polls with a non-blocking waitpid and the destructor kills and
 * reaps whatever is not yet reaped. processes_in matches each /proc entry's exe and cwd links
 * against the canonical folder. end_processes_in repeats that sweep with SIGKILL, for at most 50
 * rounds 20 ms apart.
 */
#include "process_test_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace launcher::test {
namespace fs = std::filesystem;

namespace {

// Compares path components, not characters, so "/a/bc" is not inside "/a/b"; the folder itself
// counts as inside it.
bool inside(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

ChildProgram::ChildProgram(const fs::path& program, std::vector<std::string> args, std::optional<uid_t> user,
                           const std::optional<fs::path>& folder) {
  const std::string program_text = program.string();
  const std::string folder_text = folder.value_or(program.parent_path()).string();
  // argv is built before the fork so the child only uses memory it inherited; args is taken by
  // value so data() yields writable pointers, and argv[0] is the program's path.
  std::vector<char*> argv{const_cast<char*>(program_text.c_str())};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The group is set before the user because a process that has dropped root can no longer
    // change its group; exit code 126 marks a failed setup, 127 a failed exec.
    if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(126);
    if (::chdir(folder_text.c_str()) != 0) ::_exit(126);
    ::execv(program_text.c_str(), argv.data());
    ::_exit(127);
  }
}

ChildProgram::~ChildProgram() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ChildProgram::running() {
  if (pid_ <= 0 || reaped_) return false;
  reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
  return !reaped_;
}

std::vector<pid_t> processes_in(const fs::path& folder) {
  std::error_code ec;
  // canonical resolves links so the prefix test matches the resolved targets that /proc links
  // show; a folder that does not exist yields an empty list.
  const fs::path root = fs::canonical(folder, ec);
  std::vector<pid_t> found;
  if (ec) return found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = ::readdir(proc)) {
    // Names that are not numbers, such as "self", give 0 from atoi and are skipped, as is the
    // test's own process.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    for (const char* link : {"/exe", "/cwd"}) {
      // Links of ended processes or of other users' processes may fail to read; the error just
      // skips that link.
      const fs::path target = fs::read_symlink(dir + link, ec);
      if (!ec && inside(target, root)) {
        found.push_back(pid);
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

void end_processes_in(const fs::path& folder) {
  // 50 rounds with a 20 ms pause bound the sweep to about one second; processes still left after
  // that are not reported.
  for (int round = 0; round < 50; ++round) {
    const std::vector<pid_t> left = processes_in(folder);
    if (left.empty()) return;
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace launcher::test
