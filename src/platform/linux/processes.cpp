// Processes on Linux: /proc for the list, signals through pidfds to end, fork
// and exec to start.

#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/linux/process_names.h"
#include "util/path_check.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

struct StatLine {
  char state = '?';
  long parent_pid = 0;
  std::uint64_t start_time = 0;
};

// The state, parent and start time of /proc/PID/stat; none when the process is gone.
std::optional<StatLine> read_stat(const std::string& proc_dir) {
  std::ifstream stat_file(proc_dir + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return std::nullopt;
  // The name in parentheses may hold spaces; the fields after it do not.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  StatLine stat;
  std::string skipped;
  fields >> stat.state >> stat.parent_pid;
  for (int field = 5; field < 22; ++field) fields >> skipped;  // up to the start time, field 22
  fields >> stat.start_time;
  if (!fields) return std::nullopt;
  return stat;
}

// A process that has ended but was not yet reaped ("Z", or "X" while it is
// taken away) runs no more.
bool runs(const StatLine& stat) { return stat.state != 'Z' && stat.state != 'X'; }

std::string proc_dir_of(long pid) { return "/proc/" + std::to_string(pid); }

// The real user id of /proc/PID/status ("Uid:" real, effective, saved, file
// system); none when the process is gone.
std::optional<uid_t> real_user(const std::string& proc_dir) {
  std::ifstream status(proc_dir + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    uid_t uid = 0;
    if (ids >> uid) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

// Sends the signal to the listed process only. A pidfd names one process for
// good: once it is open and the process still has the listed start time, the
// signal cannot reach a later process that got the same id.
bool send_signal(const ProcessEntry& process, int signal_number) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0));
  if (pidfd < 0) {
    // A kernel without pidfds (or a sandbox that refuses them): the id, checked just before.
    if (errno != ENOSYS && errno != EPERM) return false;
    return !has_ended(process) && ::kill(static_cast<pid_t>(process.pid), signal_number) == 0;
  }
  const bool sent = !has_ended(process) && ::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0) == 0;
  ::close(pidfd);
  return sent;
}

bool all_digits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Marks every descriptor above the standard three close-on-exec, so that the
// game inherits only its standard handles and no socket or file of ours stays
// open for its lifetime. Async-signal-safe.
void close_other_descriptors_on_exec() {
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  rlim_t last = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < last) {
    last = limit.rlim_cur;
  }
  for (int fd = 3; fd < static_cast<int>(last); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// In the second child: never returns. Reports a failure's errno through the pipe.
[[noreturn]] void exec_in_child(const char* program, const char* folder, int report_fd) {
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  close_other_descriptors_on_exec();
  int error = 0;
  if (::chdir(folder) != 0) {
    error = errno;
  } else {
    char* const argv[] = {const_cast<char*>(program), nullptr};
    ::execve(program, argv, environ);
    error = errno;
  }
  ssize_t unused = ::write(report_fd, &error, sizeof error);
  (void)unused;
  ::_exit(127);
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  const uid_t own_user = ::getuid();
  while (const dirent* e = ::readdir(dir)) {
    if (!all_digits(e->d_name)) continue;
    ProcessEntry entry;
    entry.pid = std::strtol(e->d_name, nullptr, 10);
    const std::string proc_dir = proc_dir_of(entry.pid);
    const std::optional<StatLine> stat = read_stat(proc_dir);
    if (!stat || !runs(*stat)) continue;
    entry.start_time = stat->start_time;
    entry.parent_pid = stat->parent_pid;
    ProcessNames names = read_process_names(proc_dir);
    entry.name = std::move(names.image_name);
    entry.start_name = std::move(names.start_name);
    entry.image_path = std::move(names.image_path);
    entry.script_path = std::move(names.script_path);
    const std::optional<uid_t> user = real_user(proc_dir);
    if (entry.name.empty() || !user) continue;  // ended while we looked
    entry.current_user = *user == own_user;
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  return out;
}

long current_process_id() { return ::getpid(); }

bool has_ended(const ProcessEntry& process) {
  const std::optional<StatLine> stat = read_stat(proc_dir_of(process.pid));
  return !stat || !runs(*stat) || stat->start_time != process.start_time;
}

bool kill_process(const ProcessEntry& process) { return send_signal(process, SIGKILL); }

bool request_termination(const ProcessEntry& process) { return send_signal(process, SIGTERM); }

util::Status start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
  if (util::Status usable = util::check_path_text(program.native()); !usable) return usable;
  if (util::Status usable = util::check_path_text(working_folder.native()); !usable) return usable;
  // Everything the children need is prepared before fork: after it, only
  // async-signal-safe calls are allowed in a threaded process.
  // The program is named as the launcher sees it: a relative path must not be
  // taken relative to the working folder that the child changes into.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(program, ec);
  const std::string program_text = ec ? program.string() : absolute.string();
  const std::string folder_text = working_folder.string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return util::fail(util::os_error_text(errno));

  pid_t first = ::fork();
  if (first < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return util::fail(util::os_error_text(error));
  }
  if (first == 0) {
    // First child: a new session, then the program in a grandchild that init
    // adopts when this child ends at once, so no zombie is left to us.
    ::close(report[0]);
    ::setsid();
    pid_t second = ::fork();
    if (second == 0) exec_in_child(program_text.c_str(), folder_text.c_str(), report[1]);
    if (second < 0) {
      int error = errno;
      ssize_t unused = ::write(report[1], &error, sizeof error);
      (void)unused;
    }
    ::_exit(0);
  }

  ::close(report[1]);
  while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; otherwise it carries the errno.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) return util::fail(util::os_error_text(error));
  return util::ok_status();
}

}  // namespace launcher::platform
