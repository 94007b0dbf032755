#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "util/text.h"

namespace launcher::platform {

util::Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& folder) {
  // The folder's own descriptor carries the lock. Programs started meanwhile
  // (the game) must not inherit it, or they would hold the lock as long as they run.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  int taken = 0;
  do {
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) return std::optional<FolderLock>(FolderLock(fd));
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return std::optional<FolderLock>();
  return util::fail(util::os_error_text(error));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace launcher::platform
