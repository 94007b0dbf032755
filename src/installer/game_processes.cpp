/*
 * Picks out of a process snapshot the processes that belong to the game installed in a folder.
 * game_processes first drops other users' processes and the launcher's, which launcher_processes
 * finds as its own id plus every process sharing its image. It then seeds a worklist with
 * processes whose image or script lies inside the folder and walks a parent-to-child map to add
 * their descendants.
 */
#include "installer/game_processes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

// The launcher's own process and every process running the launcher's image.
std::set<long> launcher_processes(const std::vector<platform::ProcessEntry>& snapshot) {
  // If the launcher's own id is missing from the snapshot, own_image stays empty; the guard below
  // then stops every image-less process from matching, and only the own id is returned.
  const long own = platform::current_process_id();
  fs::path own_image;
  for (const auto& process : snapshot) {
    if (process.pid == own) own_image = process.image_path;
  }
  std::set<long> found{own};
  for (const auto& process : snapshot) {
    if (!own_image.empty() && process.image_path == own_image) found.insert(process.pid);
  }
  return found;
}

bool runs_from(const platform::ProcessEntry& process, const fs::path& folder) {
  return (!process.image_path.empty() && lies_inside(process.image_path, folder)) ||
         (!process.script_path.empty() && lies_inside(process.script_path, folder));
}

}  // namespace

bool lies_inside(const fs::path& path, const fs::path& folder) {
  // True when every part of `folder` matches the leading parts of `path`: with folder /g/a, the
  // path /g/a/x matches, but /g/ab does not, because the part "ab" differs from "a".
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::vector<platform::ProcessEntry> game_processes(std::vector<platform::ProcessEntry> snapshot,
                                                   const fs::path& folder) {
  const std::set<long> launcher = launcher_processes(snapshot);
  std::erase_if(snapshot, [&](const platform::ProcessEntry& process) {
    // The launcher's processes are never pushed onto the worklist, so their children count only if
    // they run from the folder themselves.
    return !process.current_user || launcher.contains(process.pid);
  });

  std::multimap<long, long> children;  // parent id to child id
  std::vector<long> pending;
  for (const auto& process : snapshot) {
    children.emplace(process.parent_pid, process.pid);
    if (runs_from(process, folder)) pending.push_back(process.pid);
  }
  std::set<long> game(pending.begin(), pending.end());
  while (!pending.empty()) {
    const long parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      // `game` also serves as the visited set; a pid already inserted is not pushed again, which
      // ends the walk even if parent ids form a loop.
      if (game.insert(child->second).second) pending.push_back(child->second);
    }
  }
  std::erase_if(snapshot, [&](const platform::ProcessEntry& process) { return !game.contains(process.pid); });
  return snapshot;
}

}  // namespace launcher::installer
