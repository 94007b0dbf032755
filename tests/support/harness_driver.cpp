/*
 * Starts launcher-harness as a child process with a rebuilt environment and a HOME of its own, and
 * writes request lines to its standard input. It reads the answers and events back from the
 * JSON-lines file that --out names. Two threads copy the child's standard output and error into
 * strings, each guarded by its own mutex, until the pipes end or stop_capture_ is set. Every wait
 * polls: wait_for rereads the answer file into lines_, tests a predicate, and stops on success, on
 * exit or at the deadline. exited() reaps the child once and caches exit_code_, so later checks,
 * kill_now and terminate rely on that cache rather than on another waitpid.
 */
#include "support/harness_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "json/writer.h"

#ifndef LAUNCHER_HARNESS_PATH
#error "LAUNCHER_HARNESS_PATH must name the launcher-harness executable"
#endif

namespace launcher::testing {
namespace {

using Clock = std::chrono::steady_clock;
// How long wait_for and wait_exit sleep between looks at the answer file and the child.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// write may take only part of the text, so this loops until every byte is gone. EINTR retries, and
// any other failure or a zero-length write throws with errno's text. SIGPIPE is ignored in
// start(), so a dead reader shows up here as EPIPE.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write to launcher-harness: " + std::string(std::strerror(errno)));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Collects a pipe's text until its end, or until stop is set and nothing more
// is waiting (a process started by the harness may keep the pipe open).
void capture(int fd, const std::atomic<bool>& stop, std::mutex& mutex, std::string& text) {
  char buffer[4096];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stop while the pipe is quiet. stop is checked only
    // when nothing is ready, so data that is still waiting is read first.
    int ready = ::poll(&watch, 1, 50);
    // An EINTR from poll falls through as ready < 0 to the same stop check as a timeout; any other
    // poll error ends the capture.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (stop) break;
      continue;
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file: every writer has closed its end of the pipe.
    if (n <= 0) break;
    // The lock lets stdout_text() and stderr_text() copy the text while this thread appends to it.
    std::lock_guard lock(mutex);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The names include '=', so an entry such as HOMEPATH=x does not match HOME=. Dropping these
// leaves the HOME that start() sets as the child's only base for its paths.
bool is_xdg_base_variable(std::string_view entry) {
  for (std::string_view name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_STATE_HOME="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

// The JSON text after a known prefix of a line written as prefix + VALUE + "}".
std::optional<std::string> value_after(const std::string& line, const std::string& prefix) {
  // Example: with the prefix {"id":3,"ok": the line {"id":3,"ok":[1]} gives [1]. The size check
  // keeps the length passed to substr from going negative.
  if (!line.starts_with(prefix) || !line.ends_with('}') || line.size() < prefix.size() + 1) return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// The child's environment variable that start() gives a default unless the test set it.
constexpr const char* kConfigTimeLimit = "LAUNCHER_CONFIG_TIMEOUT_MS";

// Text that does not parse gives a default json::Value instead of failing, and callers keep the
// raw text alongside it.
json::Value parsed(const std::string& text) {
  auto value = json::parse_value(text);
  return value ? std::move(value).value() : json::Value();
}

}  // namespace

// dir_ is constructed before this body runs, so its path is ready for the default home and the
// answer file. The home folder is created even when the test supplied one.
HarnessProcess::HarnessProcess(HarnessOptions options) {
  home_ = options.home ? *options.home : dir_.path() / "home";
  std::filesystem::create_directories(home_);
  answer_path_ = dir_.path() / "answers.jsonl";
  start(std::move(options));
}

// Only the name is compared, so a test's own entry wins even when its value is empty.
void HarnessOptions::set_env_default(const std::string& name, const std::string& value) {
  const bool given = std::any_of(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
  if (!given) env.emplace_back(name, value);
}

void HarnessProcess::start(HarnessOptions options) {
  // A write to a harness that has already died must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);

  // argv[0] is also the path that posix_spawn runs, and posix_spawn does not search PATH. --out
  // names the file that read_new_lines() follows.
  std::vector<std::string> args = {options.executable ? options.executable->string() : LAUNCHER_HARNESS_PATH, "--out",
                                   answer_path_.string()};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env;
  // The inherited environment is copied without HOME and the XDG base variables; HOME is appended
  // after it and the test's env entries last.
  for (char** e = environ; *e != nullptr; ++e) {
    if (!is_xdg_base_variable(*e)) env.emplace_back(*e);
  }
  env.push_back("HOME=" + home_.string());
  // A loaded machine may need more than the shipped 10 s for the configuration
  // request; the in-process tests of that limit keep it, harnesses need not.
  options.set_env_default(kConfigTimeLimit, "120000");
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);

  // Each char* points into args or env, so both vectors must stay alive and unchanged until
  // posix_spawn returns. The trailing null ends each array.
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  // O_CLOEXEC keeps all six pipe ends out of the child, while the dup2 actions give it copies on
  // 0, 1 and 2, which survive exec.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // SIGPIPE is ignored in this process, and an ignored signal stays ignored across exec, so the
  // child gets it reset to the default.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, which is why strerror is given
  // spawned.
  int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's copies of the child's ends are already closed at this point, so the readers will
  // see end of file once the child's side closes. On failure the parent's ends are closed as well.
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
  }
  pid_ = pid;
  stdin_fd_ = in[1];
  // Each reader thread owns its read end and closes it when it finishes.
  stdout_reader_ =
      std::thread(capture, out[0], std::cref(stop_capture_), std::ref(stdout_.mutex), std::ref(stdout_.text));
  stderr_reader_ =
      std::thread(capture, err[0], std::cref(stop_capture_), std::ref(stderr_.mutex), std::ref(stderr_.text));
}

// wait_exit closes the input first, which lets the harness end normally. Only a child still
// running after kHarnessTimeout is killed and reaped. The capture threads are joined afterwards
// either way.
HarnessProcess::~HarnessProcess() {
  if (!wait_exit(kHarnessTimeout) && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  finish_capture();
  if (answer_fd_ >= 0) ::close(answer_fd_);
}

// stop is set before the joins, so a reader whose pipe a grandchild keeps open still stops at its
// next quiet 50 ms poll.
void HarnessProcess::finish_capture() {
  stop_capture_ = true;
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
}

// exited() reaps a child that has already ended. Otherwise the kill is followed by a blocking
// waitpid, and 128 + SIGKILL is recorded as the exit code.
void HarnessProcess::kill_now() {
  if (exited()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exit_code_ = 128 + SIGKILL;
}

// Polls with WNOHANG every 10 ms until the deadline. A child still running then is killed and none
// is returned, although exit_code_ keeps the kill's code.
std::optional<int> HarnessProcess::terminate(std::chrono::milliseconds timeout) {
  if (exited()) return exit_code_;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Example: a child ended by SIGTERM (15) records 143.
      exit_code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_now();
  return std::nullopt;
}

// Ids start at 1 and rise by one on every send, including requests that are never waited for.
// args_json is inserted as it stands, without a check.
int HarnessProcess::send(std::string_view cmd, std::string_view args_json) {
  int id = next_id_++;
  std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":" + json::quote(cmd) + ",\"args\":";
  line.append(args_json).append("}");
  send_line(line);
  return id;
}

void HarnessProcess::send_line(std::string_view line) {
  if (stdin_fd_ < 0) throw std::logic_error("the harness's input is already closed");
  // The line break ends the request line that the harness reads.
  write_all(stdin_fd_, std::string(line) + "\n");
}

// The file is opened on the first look that finds it, and until then this returns false. The
// descriptor stays open and its offset marks how far the file has been read, so each call reads
// only the new bytes until read returns 0.
bool HarnessProcess::read_new_lines() {
  if (answer_fd_ < 0) {
    answer_fd_ = ::open(answer_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (answer_fd_ < 0) return false;
  }
  bool got_line = false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(answer_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial_line_.append(buffer, static_cast<std::size_t>(n));
  }
  // Only text up to a '\n' becomes a line. A half-written last line stays in partial_line_ until a
  // later read completes it.
  std::size_t start = 0;
  for (std::size_t end; (end = partial_line_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines_.push_back(partial_line_.substr(start, end - start));
    got_line = true;
  }
  partial_line_.erase(0, start);
  return got_line;
}

// A set exit_code_ means the child is already reaped, and pid_ <= 0 leaves nothing to wait on.
// WNOHANG returns 0 while the child still runs.
bool HarnessProcess::exited() {
  if (exit_code_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

template <class Found>
bool HarnessProcess::wait_for(std::chrono::milliseconds timeout, Found found) {
  // found() is tested after every read. Once the child has exited, one more read catches the lines
  // flushed just before the exit, and that result is final even before the deadline.
  auto deadline = Clock::now() + timeout;
  for (;;) {
    read_new_lines();
    if (found()) return true;
    if (exited()) {
      read_new_lines();  // the last lines written before the exit
      return found();
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Each prefix ends with the comma and the key, so request 1 never matches a line of request 12.
// The first matching line in lines_ wins.
Answer HarnessProcess::wait_answer(int id, std::chrono::milliseconds timeout) {
  std::string id_text = std::to_string(id);
  std::string ok_prefix = "{\"id\":" + id_text + ",\"ok\":";
  std::string err_prefix = "{\"id\":" + id_text + ",\"err\":";
  Answer answer;
  bool found = wait_for(timeout, [&] {
    for (const std::string& line : lines_) {
      if (auto value = value_after(line, ok_prefix)) {
        answer = {true, true, *value, parsed(*value), ""};
        return true;
      }
      if (auto text = value_after(line, err_prefix)) {
        json::Value message = parsed(*text);
        // An err value that parses as a JSON string is unquoted; any other err is kept as its raw
        // text.
        answer = {true, false, "", json::Value(), message.is_string() ? message.as_string() : *text};
        return true;
      }
    }
    return false;
  });
  // answered stays false here. The error tells a timeout from an exit and adds the child's
  // standard error so far.
  if (!found) {
    answer.error = "no answer to request " + id_text + (exit_code_ ? " before the harness exited" : " in time") +
                   "; stderr: " + stderr_text();
  }
  return answer;
}

Answer HarnessProcess::call(std::string_view cmd, std::string_view args_json, std::chrono::milliseconds timeout) {
  return wait_answer(send(cmd, args_json), timeout);
}

// Every call rescans all lines. The name is quoted just as the harness would write it, so only an
// exact name matches.
std::vector<Event> HarnessProcess::events(std::string_view name) {
  read_new_lines();
  std::string prefix = "{\"event\":" + json::quote(name) + ",\"payload\":";
  std::vector<Event> found;
  for (const std::string& line : lines_) {
    if (auto payload = value_after(line, prefix)) found.push_back({std::string(name), *payload, parsed(*payload)});
  }
  return found;
}

std::optional<Event> HarnessProcess::wait_event(std::string_view name, std::chrono::milliseconds timeout) {
  // A cursor per name counts the events already handed out, so successive calls return successive
  // events. It advances only when an event is returned.
  std::size_t& taken = events_taken_[std::string(name)];
  std::optional<Event> next;
  wait_for(timeout, [&] {
    std::vector<Event> all = events(name);
    if (all.size() <= taken) return false;
    next = std::move(all[taken]);
    return true;
  });
  if (next) ++taken;
  return next;
}

std::vector<std::string> HarnessProcess::lines() {
  read_new_lines();
  return lines_;
}

// Closing standard input tells the harness to finish. The -1 makes later sends throw logic_error
// and makes repeated closes do nothing.
void HarnessProcess::close_input() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// On a timeout the input stays closed and the readers keep running.
std::optional<int> HarnessProcess::wait_exit(std::chrono::milliseconds timeout) {
  close_input();
  auto deadline = Clock::now() + timeout;
  while (!exited()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  read_new_lines();
  // The readers may lag behind the exit: take what the harness wrote before it
  // ended, so that stdout_text() and stderr_text() are complete from now on.
  finish_capture();
  return exit_code_;
}

// The copy is taken under the lock because a reader may still be appending.
std::string HarnessProcess::stdout_text() {
  std::lock_guard lock(stdout_.mutex);
  return stdout_.text;
}

std::string HarnessProcess::stderr_text() {
  std::lock_guard lock(stderr_.mutex);
  return stderr_.text;
}

}  // namespace launcher::testing
