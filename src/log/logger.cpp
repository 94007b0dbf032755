#include "log/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "log/log_line.h"
#include "log/logger_testing.h"
#include "platform/known_folders.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::log {
namespace {

namespace fs = std::filesystem;

std::atomic<testing::Clock> test_clock{nullptr};

std::chrono::system_clock::time_point now() {
  testing::Clock clock = test_clock.load();
  return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

// The log file's path, fixed by the first call that created the log folder.
// The lock guards only this path (never held while writing).
struct LogPath {
  std::mutex mutex;
  std::optional<fs::path> path;
};

LogPath& log_path_state() {
  // Never destroyed: detached tasks may log while the process exits.
  static LogPath* state = new LogPath;
  return *state;
}

fs::path log_folder(const fs::path& local_app_data) { return local_app_data / "VelmoraGameLauncher" / "logs"; }

std::optional<fs::path> find_or_create_log_path() {
  LogPath& state = log_path_state();
  std::lock_guard lock(state.mutex);
  if (!state.path) {
    auto base = platform::local_app_data();
    if (!base) return std::nullopt;
    fs::path folder = log_folder(*base);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) return std::nullopt;
    state.path = folder / file_name(to_local_time(now()));
  }
  return state.path;
}

// Appends the whole line or gives up: a write cut short by a signal is repeated,
// any other failure loses the rest of the line. Nothing waits: a FIFO or device
// put at the log file's path would otherwise block the caller (a FIFO with no
// reader at the open, a full one at the write).
void append_line(const fs::path& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

}  // namespace

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  util::write_console(stdout, console_line(level, target, message) + '\n');

  auto path = find_or_create_log_path();
  if (!path) return;
  std::string line = file_line(to_local_time(now()), level, target, message) + '\n';
  append_line(*path, line);
}

std::optional<std::string> log_dir() {
  auto base = platform::local_app_data();
  if (!base) return std::nullopt;
  return util::path_text(log_folder(*base));
}

namespace testing {

void set_clock(Clock clock) { test_clock.store(clock); }

void forget_log_path() {
  LogPath& state = log_path_state();
  std::lock_guard lock(state.mutex);
  state.path.reset();
}

std::optional<std::filesystem::path> log_path() {
  LogPath& state = log_path_state();
  std::lock_guard lock(state.mutex);
  return state.path;
}

}  // namespace testing
}  // namespace launcher::log
