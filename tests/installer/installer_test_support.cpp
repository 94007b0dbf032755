/*
 * Helpers shared by the installer tests for building fixtures and checking the results. They cover
 * a temporary home with a desktop folder, zip packages built by a Python script from a JSON list
 * of items, and reading and writing of files whose parent folders are made on demand. They also
 * write an install record in the layout the harness reads, make process names distinct per process
 * and call, and poll a condition until a deadline.
 */
#include "installer_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "json/writer.h"

namespace launcher::test {
namespace fs = std::filesystem;

TempHome::TempHome() { fs::create_directories(desktop()); }

// The JSON list and the script are written beside the archive and removed only after Python
// succeeds. A failed run throws runtime_error, with the command in its message.
void make_zip(const fs::path& archive, const std::vector<ZipItem>& items) {
  // The items travel to Python as JSON; names are taken byte for byte.
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    w.key("name").string(item.name);
    w.key("content").string(item.content);
    w.key("file").string(item.from_file.string());
    // With no mode, the Python side marks the entry as made by MS-DOS (create_system 0). It sets
    // the directory attribute 0x10 only for names ending in / or \. With a mode, the entry is
    // marked Unix (create_system 3) and the mode goes into the upper 16 bits of external_attr.
    if (item.unix_mode) {
      w.key("mode").u64(*item.unix_mode);
    } else {
      w.key("mode").null();
    }
    w.end_object();
  }
  w.end_array();
  const fs::path spec = archive.string() + ".items.json";
  write_text(spec, w.text());
  const fs::path script = archive.string() + ".make.py";
  write_text(script,
             "import json, sys, zipfile\n"
             "items = json.load(open(sys.argv[2], encoding='utf-8'))\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    for it in items:\n"
             "        info = zipfile.ZipInfo(it['name'])\n"
             "        info.compress_type = zipfile.ZIP_DEFLATED\n"
             "        if it['mode'] is None:\n"
             "            info.create_system = 0\n"
             "            info.external_attr = 0x10 if it['name'].endswith(('/', '\\\\')) else 0\n"
             "        else:\n"
             "            info.create_system = 3\n"
             "            info.external_attr = it['mode'] << 16\n"
             "        data = open(it['file'], 'rb').read() if it['file'] else it['content'].encode('utf-8')\n"
             "        z.writestr(info, data)\n");
  const std::string command = "python3 '" + script.string() + "' '" + archive.string() + "' '" + spec.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("making the archive failed: " + command);
  fs::remove(spec);
  fs::remove(script);
}

void copy_file(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& file, const std::string& text) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Paths are relative to the folder, with "/" appended to directories, and sorted so a comparison
// does not depend on directory order.
std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

fs::path fake_game_binary() { return FAKE_GAME_PATH; }

// The record is written in object form under the launcher's folder in data_home, with fixed values
// besides the install path.
void record_installation(const fs::path& data_home, const fs::path& folder) {
  json::Writer w;
  w.begin_object();
  w.key("game_id").string("10001").key("installed_version").string("1.0.0");
  w.key("install_path").string(folder.string()).key("install_date").u64(1700000000).key("installed_size").u64(1);
  w.end_object();
  write_text(data_home / "VelmoraGameLauncher" / "game_info.json", w.text());
}

// The process id and a per-process counter keep names apart across concurrent test runs and
// repeated calls, giving for example "vglgame-1234-0" and then "vglgame-1234-1".
std::string unique_name(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The condition is polled every 20 ms, and one last check after the deadline counts a condition
// that became true during the final sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace launcher::test
