#include "installer/game_process.h"

#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "installer/file_checks.h"
#include "installer/staging_folder.h"
#include "log/logger.h"
#include "platform/processes.h"
#include "util/path_check.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// Whether the path, links resolved, is `root` (a canonical path) or lies below it.
bool leads_into(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  return std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first == root.end();
}

// How long a close waits for the game to end, once after the polite request
// and once after the kill.
std::atomic<std::int64_t> close_grace_ms{3000};
constexpr std::chrono::milliseconds kEndPollInterval{20};

bool name_matches(const std::string& process_name, const std::string& wanted) {
  return unicode_lower(process_name).find(wanted) != std::string::npos;
}

// Every process other than the launcher itself whose image name or start name
// contains the executable name, compared in lower case.
std::vector<platform::ProcessEntry> matching_processes(std::string_view executable) {
  std::vector<platform::ProcessEntry> found;
  if (executable.empty()) return found;  // an empty name matches no process
  const std::string wanted = unicode_lower(executable);
  const long own = platform::current_process_id();
  for (auto& process : platform::list_processes()) {
    if (process.pid == own) continue;  // the launcher's own name may contain the game's
    if (name_matches(process.name, wanted) || name_matches(process.start_name, wanted)) {
      found.push_back(std::move(process));
    }
  }
  return found;
}

// Waits until every process has ended or the grace is over; gives those still running.
std::vector<platform::ProcessEntry> wait_for_end(std::vector<platform::ProcessEntry> processes) {
  const auto deadline = std::chrono::steady_clock::now() + close_grace();
  for (;;) {
    std::erase_if(processes, platform::has_ended);
    if (processes.empty() || std::chrono::steady_clock::now() >= deadline) return processes;
    std::this_thread::sleep_for(kEndPollInterval);
  }
}

}  // namespace

std::optional<fs::path> find_file_recursive(const fs::path& folder, std::string_view name) {
  // An explicit stack of open listings keeps deep trees off the call stack; the
  // set of folders already entered stops a link that leads back up.
  std::error_code root_error;
  const fs::path root = fs::canonical(folder, root_error);
  if (root_error) return std::nullopt;
  std::set<FolderId> entered;
  std::vector<fs::directory_iterator> stack;
  auto enter = [&](const fs::path& dir) {
    auto id = folder_id(dir);
    if (!id || !entered.insert(*id).second) return;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (!ec) stack.push_back(std::move(it));
  };

  enter(folder);
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry entry = *it;
    std::error_code ec;
    it.increment(ec);
    if (ec) it = fs::directory_iterator();  // the rest of this listing cannot be read

    const fs::path& path = entry.path();
    const fs::file_status status = fs::status(path, ec);
    if (ec) continue;  // unreadable entry: skipped
    if (fs::is_regular_file(status)) {
      // A name that is not valid UTF-8 cannot equal the executable's name; the
      // walk goes on with the next entry.
      if (path.filename().native() == name) return path;
    } else if (fs::is_directory(status) && !is_staging_name(path.filename().native())) {
      // A staging folder holds an unfinished or outdated copy: never entered.
      // A folder link is followed only while it stays inside the searched
      // folder: a game's own tree may link to the whole file system (a Wine
      // prefix's "z:" drive).
      if (!entry.is_symlink(ec) || leads_into(path, root)) enter(path);
    }
  }
  return std::nullopt;
}

util::Status spawn_game_process(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.empty()) folder = ".";
  return platform::start_detached(executable, folder);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool is_game_running(std::string_view executable) { return !matching_processes(executable).empty(); }

bool kill_game_processes(std::string_view executable, bool force) {
  const std::vector<platform::ProcessEntry> matching = matching_processes(executable);
  if (matching.empty()) return false;
  std::vector<platform::ProcessEntry> asked;
  for (const auto& process : matching) {
    if (!force && platform::request_termination(process.pid)) {
      asked.push_back(process);
    } else {
      platform::kill_process(process.pid);
    }
  }
  for (const auto& process : wait_for_end(std::move(asked))) platform::kill_process(process.pid);
  return wait_for_end(matching).empty();
}

std::chrono::milliseconds close_grace() { return std::chrono::milliseconds(close_grace_ms.load()); }

void set_close_grace(std::chrono::milliseconds grace) { close_grace_ms.store(grace.count()); }

command::CommandOutcome launch_game(const std::string& install_path, const std::string& executable) {
  fs::path path = fs::path(install_path) / executable;
  if (util::Status usable = util::check_path_text(path.native()); !usable)
    return util::fail("启动游戏失败: " + usable.error());
  if (!attributes_readable(path)) {
    auto found = find_file_recursive(install_path, executable);
    if (!found) {
      return util::fail("找不到游戏执行文件: " + executable + "\n安装路径: " + install_path +
                        "\n\n请检查后台配置的 executable 字段是否正确");
    }
    path = *found;
  }
  log::log_message(log::LogLevel::Info, "game", "启动游戏: " + util::path_text(path));
  if (util::Status started = spawn_game_process(path); !started) {
    const std::string message = "启动游戏失败: " + started.error();
    log::log_message(log::LogLevel::Error, "game", message);
    return util::fail(message);
  }
  return std::string("null");
}

command::CommandOutcome check_game_running(const std::string& executable) {
  return std::string(is_game_running(executable) ? "true" : "false");
}

command::CommandOutcome close_game(const std::string& executable, bool force) {
  return std::string(kill_game_processes(executable, force) ? "true" : "false");
}

}  // namespace launcher::installer
