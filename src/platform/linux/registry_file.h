#pragma once
// The file that holds the registry's hive on Linux ("registry.json" in the
// per-user data folder), and the lock under which it is read and changed.

#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/linux/registry_keys.h"
#include "util/result.h"

namespace launcher::platform::registry {

// The file's path; its folder is created when missing.
util::Result<std::filesystem::path> store_path();

// The whole hive. A missing file is an empty hive; a file that cannot be read as
// a hive is kept aside under another name and a new hive starts.
util::Result<Hive> load_hive(const std::filesystem::path& file);
util::Status save_hive(const std::filesystem::path& file, const Hive& hive);

// Serialises changes: a mutex between threads, an advisory lock between processes.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& file);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  static std::mutex& mutex();
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Runs `change` on the hive under the lock and saves the result.
template <class F>
util::Status change_hive(F change) {
  auto file = store_path();
  if (!file) return util::failure_of(file);
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return util::failure_of(hive);
  if (util::Status s = change(*hive); !s) return s;
  return save_hive(*file, *hive);
}

// Runs `reader` on the hive under the lock.
template <class F>
auto read_hive(F reader) -> decltype(reader(std::declval<const Hive&>())) {
  auto file = store_path();
  if (!file) return util::failure_of(file);
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return util::failure_of(hive);
  return reader(*hive);
}

}  // namespace launcher::platform::registry
