#pragma once
// An exclusive lock on a folder, seen by every process of the machine and by
// every other holder in this one. The system releases it when its holder's
// process ends in any way, a kill or a crash included, so a lock is never left
// behind. Nothing is written into the folder.

#include <filesystem>
#include <optional>

#include "util/result.h"

namespace launcher::platform {

class FolderLock {
 public:
  // Takes the lock without waiting: none when another holder has it. Fails with
  // the system's message ("{} (os error {})") when the folder cannot be opened.
  static util::Result<std::optional<FolderLock>> try_take(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;  // -1 once moved from
};

}  // namespace launcher::platform
