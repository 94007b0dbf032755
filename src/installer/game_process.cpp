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

#include "installer/game_processes.h"
#include "installer/install_record.h"
#include "installer/path_queries.h"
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
  return !ec && lies_inside(target, root);
}

// How long a close waits for the game to end, once after the polite request
// and once after the kill.
std::atomic<std::int64_t> close_grace_ms{3000};
constexpr std::chrono::milliseconds kEndPollInterval{20};

// Rounds of ending in one close: a later round ends what the game started
// while the earlier ones ended it (a start script's game, a helper).
constexpr int kEndRounds = 3;

bool name_matches(const std::string& process_name, const std::string& wanted) {
  return unicode_lower(process_name).find(wanted) != std::string::npos;
}

// Whether a process other than the launcher itself runs whose image name or
// start name contains the executable name, compared in lower case.
bool name_runs(const std::vector<platform::ProcessEntry>& snapshot, std::string_view executable) {
  if (executable.empty()) return false;  // an empty name matches no process
  const std::string wanted = unicode_lower(executable);
  const long own = platform::current_process_id();
  return std::any_of(snapshot.begin(), snapshot.end(), [&](const platform::ProcessEntry& process) {
    // The launcher's own name may contain the game's.
    return process.pid != own && (name_matches(process.name, wanted) || name_matches(process.start_name, wanted));
  });
}

// The executable in the folder: joined to it, else found by the search.
std::optional<fs::path> locate_executable(const fs::path& folder, const std::string& executable) {
  fs::path path = folder / executable;
  if (attributes_readable(path)) return path;
  return find_file_recursive(folder, executable);
}

// The recorded game folder, links resolved, when `executable` is a file of the
// installed game. None without a readable record, when the folder is gone, and
// for an executable that the folder does not hold: then nothing is the game's.
std::optional<fs::path> installed_game_folder(std::string_view executable) {
  if (executable.empty() || !util::check_path_text(executable)) return std::nullopt;
  auto record = load_game_install_info();
  if (!record.ok() || !record->has_value()) return std::nullopt;
  std::error_code ec;
  fs::path folder = fs::canonical((*record)->install_path, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  if (!locate_executable(folder, std::string(executable))) return std::nullopt;
  return folder;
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

// Unless `force`, a polite request first and, after the grace, a kill for those
// left; with `force` a kill at once.
void end_processes(const std::vector<platform::ProcessEntry>& processes, bool force) {
  std::vector<platform::ProcessEntry> asked;
  for (const auto& process : processes) {
    if (!force && platform::request_termination(process)) {
      asked.push_back(process);
    } else {
      platform::kill_process(process);
    }
  }
  for (const auto& process : wait_for_end(std::move(asked))) platform::kill_process(process);
}

bool same_process(const platform::ProcessEntry& a, const platform::ProcessEntry& b) {
  return a.pid == b.pid && a.start_time == b.start_time;
}

// Ends the processes of the game installed in `folder`, in rounds.
bool end_game_processes(const fs::path& folder, bool force) {
  std::vector<platform::ProcessEntry> ended;
  for (int round = 0; round < kEndRounds; ++round) {
    std::vector<platform::ProcessEntry> found = game_processes(platform::list_processes(), folder);
    std::erase_if(found, [&](const platform::ProcessEntry& process) {
      return std::any_of(ended.begin(), ended.end(),
                         [&](const platform::ProcessEntry& earlier) { return same_process(earlier, process); });
    });
    if (found.empty()) break;
    end_processes(found, force);
    ended.insert(ended.end(), found.begin(), found.end());
  }
  return !ended.empty() && wait_for_end(std::move(ended)).empty();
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

bool is_game_running(std::string_view executable) {
  std::vector<platform::ProcessEntry> snapshot = platform::list_processes();
  if (name_runs(snapshot, executable)) return true;
  const std::optional<fs::path> folder = installed_game_folder(executable);
  return folder && !game_processes(std::move(snapshot), *folder).empty();
}

bool kill_game_processes(std::string_view executable, bool force) {
  const std::optional<fs::path> folder = installed_game_folder(executable);
  if (!folder) {
    log::log_message(log::LogLevel::Warn, "game", "未找到已安装的游戏 " + std::string(executable) + "，不结束任何进程");
    return false;
  }
  return end_game_processes(*folder, force);
}

std::chrono::milliseconds close_grace() { return std::chrono::milliseconds(close_grace_ms.load()); }

void set_close_grace(std::chrono::milliseconds grace) { close_grace_ms.store(grace.count()); }

command::CommandOutcome launch_game(const std::string& install_path, const std::string& executable) {
  if (util::Status usable = util::check_path_text((fs::path(install_path) / executable).native()); !usable)
    return util::fail("启动游戏失败: " + usable.error());
  const std::optional<fs::path> found = locate_executable(install_path, executable);
  if (!found) {
    return util::fail("找不到游戏执行文件: " + executable + "\n安装路径: " + install_path +
                      "\n\n请检查后台配置的 executable 字段是否正确");
  }
  const fs::path& path = *found;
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
