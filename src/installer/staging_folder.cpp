#include "installer/staging_folder.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "installer/failure_texts.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".unpacking\\";
// Names carry the process id and a counter, so a name is taken only by a
// leftover of an earlier process with the same id; a few tries pass over those.
constexpr int kNameTries = 100;

// The names of the staging folders of this process that exist or are being made.
struct InUse {
  std::mutex mutex;
  std::set<std::string> names;
};

InUse& in_use() {
  static InUse registry;
  return registry;
}

std::string next_name() {
  static std::atomic<unsigned> counter{0};
  return std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void release(const std::string& name) {
  std::lock_guard lock(in_use().mutex);
  in_use().names.erase(name);
}

}  // namespace

bool is_staging_name(std::string_view file_name) { return file_name.starts_with(kPrefix); }

util::Result<StagingFolder> StagingFolder::create(const fs::path& install_dir) {
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = next_name();
    {
      std::lock_guard lock(in_use().mutex);
      in_use().names.insert(name);
    }
    std::error_code ec;
    if (fs::create_directory(install_dir / name, ec)) return StagingFolder(install_dir / name);
    release(name);
    if (ec) return util::fail(fs_message(ec));
  }
  return util::fail(util::os_error_text(EEXIST));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // a folder that cannot be removed now goes with the next installation
  release(path_.filename().native());
}

void remove_leftover_staging_folders(const fs::path& install_dir) {
  // A folder of this process is in the set from before it is made until after it
  // is removed, and its name is never used again: one that is not in the set
  // was left by another process.
  std::vector<fs::path> leftovers;
  {
    std::lock_guard lock(in_use().mutex);
    std::error_code ec;
    for (fs::directory_iterator it(install_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().native();
      if (is_staging_name(name) && !in_use().names.contains(name)) leftovers.push_back(it->path());
    }
  }
  for (const fs::path& leftover : leftovers) {
    std::error_code ignored;
    fs::remove_all(leftover, ignored);  // one that cannot be removed is still never used: the search passes over it
  }
}

}  // namespace launcher::installer
