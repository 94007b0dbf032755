#include "installer/game_process.h"

#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <set>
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

template <class Visit>
void for_each_matching_process(std::string_view executable, Visit visit) {
  if (executable.empty()) return;  // an empty name matches no process
  const std::string wanted = unicode_lower(executable);
  for (const auto& process : platform::list_processes()) {
    if (unicode_lower(process.name).find(wanted) != std::string::npos) visit(process);
  }
}

}  // namespace

std::optional<fs::path> find_file_recursive(const fs::path& folder, std::string_view name) {
  // An explicit stack of open listings keeps deep trees off the call stack; the
  // set of folders already entered stops a link that leads back up.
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
    const fs::path path = it->path();
    std::error_code ec;
    it.increment(ec);
    if (ec) it = fs::directory_iterator();  // the rest of this listing cannot be read

    const fs::file_status status = fs::status(path, ec);
    if (ec) continue;  // unreadable entry: skipped
    if (fs::is_regular_file(status)) {
      // A name that is not valid UTF-8 cannot equal the executable's name; the
      // walk goes on with the next entry.
      if (path.filename().native() == name) return path;
    } else if (fs::is_directory(status) && !is_staging_name(path.filename().native())) {
      enter(path);  // a staging folder holds an unfinished or outdated copy: never entered
    }
  }
  return std::nullopt;
}

Status spawn_game_process(const fs::path& executable) {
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
  bool found = false;
  for_each_matching_process(executable, [&](const platform::ProcessEntry&) { found = true; });
  return found;
}

bool kill_game_processes(std::string_view executable, bool force) {
  bool found = false;
  for_each_matching_process(executable, [&](const platform::ProcessEntry& process) {
    found = true;
    if (force || !platform::request_termination(process.pid)) platform::kill_process(process.pid);
  });
  return found;
}

CommandOutcome launch_game(const std::string& install_path, const std::string& executable) {
  fs::path path = fs::path(install_path) / executable;
  if (Status usable = check_path_text(path.native()); !usable) return fail("启动游戏失败: " + usable.error());
  if (!attributes_readable(path)) {
    auto found = find_file_recursive(install_path, executable);
    if (!found) {
      return fail("找不到游戏执行文件: " + executable + "\n安装路径: " + install_path +
                  "\n\n请检查后台配置的 executable 字段是否正确");
    }
    path = *found;
  }
  log_message(LogLevel::Info, "game", "启动游戏: " + path_text(path));
  if (Status started = spawn_game_process(path); !started) {
    const std::string message = "启动游戏失败: " + started.error();
    log_message(LogLevel::Error, "game", message);
    return fail(message);
  }
  return std::string("null");
}

CommandOutcome check_game_running(const std::string& executable) {
  return std::string(is_game_running(executable) ? "true" : "false");
}

CommandOutcome close_game(const std::string& executable, bool force) {
  return std::string(kill_game_processes(executable, force) ? "true" : "false");
}

}  // namespace launcher::installer
