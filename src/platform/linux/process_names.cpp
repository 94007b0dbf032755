// Names and files of a process from /proc/PID: exe for the image; comm, cmdline
// and the script's "#!" line for the name it was started under and the script.

#include "platform/linux/process_names.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/regular_file.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// The kernel keeps at most this many bytes of the name a program was started
// under (comm); a longer name is cut.
constexpr std::size_t kShortNameLength = 15;
// The kernel reads at most this much of a script's "#!" line.
constexpr std::size_t kScriptHeaderLength = 256;
// Enough of a command line for the program and the script it runs.
constexpr std::size_t kCommandLineLength = 16 * 1024;

std::string short_name(const std::string& proc_dir) {
  std::ifstream comm(proc_dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::vector<std::string> command_line(const std::string& proc_dir) {
  std::ifstream file(proc_dir + "/cmdline", std::ios::binary);
  std::string bytes(kCommandLineLength, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  std::vector<std::string> args;
  std::istringstream parts(bytes);
  for (std::string arg; std::getline(parts, arg, '\0');) args.push_back(std::move(arg));
  return args;
}

// A path named by the process, taken in its working folder (an absolute path
// stands for itself): /proc/PID/cwd leads there even when the folder's path has
// changed since.
fs::path in_working_folder(const std::string& proc_dir, const std::string& path) {
  return fs::path(proc_dir) / "cwd" / path;
}

// The first line of a regular file, at most kScriptHeaderLength bytes; empty
// for any other kind of file, which is never opened.
std::string first_line(const fs::path& file) {
  auto head = read_regular_file(file, kScriptHeaderLength);
  if (!head) return {};
  std::string line = std::move(*head);
  line.resize(std::min(line.find('\n'), line.size()));
  return line;
}

// The argument naming the script that an interpreter runs: the first argument
// after the program that is not an option, when that file's "#!" line names
// the program. So a program that merely names a file (an editor, a pager) does
// not count.
std::optional<std::string> script_argument(const std::string& proc_dir, const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const auto script =
      std::find_if(args.begin() + 1, args.end(), [](const std::string& arg) { return !arg.empty() && arg[0] != '-'; });
  if (script == args.end()) return std::nullopt;
  const std::string header = first_line(in_working_folder(proc_dir, *script));
  if (!header.starts_with("#!")) return std::nullopt;
  const fs::path interpreter = fs::path(args[0]).filename();
  std::istringstream words(header.substr(2));
  for (std::string word; words >> word;) {
    if (fs::path(word).filename() == interpreter) return *script;
  }
  return std::nullopt;
}

// The target of /proc/PID/exe, without the mark the kernel adds to an image
// that was deleted or replaced since the start.
fs::path image_path(const std::string& proc_dir) {
  std::error_code ec;
  std::string target = fs::read_symlink(proc_dir + "/exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

// The start name: the short name is the file name that the program was started
// from (a link's name), cut; its whole length is in the program's own path.
std::string started_as(const std::string& proc_dir, const std::vector<std::string>& args) {
  std::string name = short_name(proc_dir);
  if (name.size() == kShortNameLength && !args.empty()) {
    std::string started = fs::path(args[0]).filename().string();
    if (started.starts_with(name)) name = std::move(started);
  }
  return name;
}

}  // namespace

ProcessNames read_process_names(const std::string& proc_dir) {
  ProcessNames names;
  names.image_path = image_path(proc_dir);
  const std::string image = names.image_path.filename().string();
  names.image_name = util::utf8_lossy(image.empty() ? short_name(proc_dir) : image);

  const std::vector<std::string> args = command_line(proc_dir);
  if (auto script = script_argument(proc_dir, args)) {
    names.start_name = util::utf8_lossy(fs::path(*script).filename().string());
    // The script's own folder, links resolved; a script deleted since is named
    // where it was.
    std::error_code ec;
    names.script_path = fs::weakly_canonical(in_working_folder(proc_dir, *script), ec);
    if (ec) names.script_path.clear();
  } else {
    names.start_name = util::utf8_lossy(started_as(proc_dir, args));
  }
  return names;
}

}  // namespace launcher::platform
