// Known folders on Linux, after the XDG base-directory and user-directory rules.

#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regular_file.h"
#include "util/ascii_text.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// $HOME, or the home folder of the user's account when HOME is not set.
std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

// An XDG base directory: the variable when it holds an absolute path, else the
// default below the home folder.
std::optional<fs::path> base_dir(const char* variable, const char* default_below_home) {
  if (auto dir = absolute_env(variable)) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / default_below_home;
}

// The value of one XDG_<NAME>_DIR line of user-dirs.dirs, read as xdg-user-dirs
// writes it: XDG_NAME_DIR="$HOME/sub" or XDG_NAME_DIR="/absolute", with
// backslash escapes inside the quotes. None when the line is not such a line.
std::optional<fs::path> user_dir_line(std::string_view line, std::string_view key, const fs::path& home) {
  auto skip_blanks = [&line] { line = util::trim_front(line, " \t"); };
  skip_blanks();
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  skip_blanks();
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  bool below_home = false;
  if (line.starts_with("$HOME")) {
    line.remove_prefix(5);
    if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
    below_home = true;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }

  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    value += c;
  }
  if (!closed) return std::nullopt;
  if (!below_home) return fs::path(value);
  while (value.starts_with('/')) value.erase(0, 1);
  return value.empty() ? home : home / value;
}

std::optional<fs::path> user_dir(std::string_view key) {
  auto config = roaming_app_data();
  auto home = home_dir();
  if (!config || !home) return std::nullopt;
  // A file that is not a regular one (a pipe, a device) is passed over unread.
  auto text = read_regular_file(*config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::optional<fs::path> found;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (auto dir = user_dir_line(line, key, *home)) found = dir;  // the last line wins
  }
  return found;
}

}  // namespace

std::optional<fs::path> local_app_data() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> roaming_app_data() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> desktop() {
  if (auto dir = user_dir("XDG_DESKTOP_DIR")) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Desktop";
}

std::optional<std::filesystem::path> user_data_dir() {
  auto base = local_app_data();
  if (!base) return std::nullopt;
  return *base / "VelmoraGameLauncher";
}

}  // namespace launcher::platform
