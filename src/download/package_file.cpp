/*
 * Creates, sizes, flushes and reconciles the package file on disk against a chunk plan. errno is
 * turned into an Error before close or unlink can overwrite it. reconcile_package_file ties the
 * helpers together. It creates a missing file at full length, or resizes one of the wrong length.
 * It then resets the plan's progress for chunks whose bytes the file no longer holds.
 */
#include "download/package_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "platform/volume_space.h"
#include "util/text.h"

namespace launcher::download {
namespace {

util::Error os_failure() { return util::fail(util::os_error_text(errno)); }

// Gives fd its length, with the blocks allocated when the file system can.
bool size_file(int fd, std::uint64_t size) {
  // fallocate rejects a zero length, so an empty package is only truncated.
  if (size == 0) return ::ftruncate(fd, 0) == 0;
  int rc;
  do {
    rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  // Only "not supported" falls back to a plain truncate, which leaves the file sparse, so a full
  // disk shows up later, during writes.
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void forget_chunks(DownloadMeta& meta, std::uint64_t kept_length) {
  for (ChunkState& c : meta.chunks) {
    // A chunk is reset when any part of it lies past the kept length. Keeping 10 MiB, chunk 1 (8
    // to 16 MiB) loses its progress while chunk 0 keeps it; a kept_length of 0 resets every chunk
    // with progress.
    if (c.offset + c.size > kept_length && c.downloaded != 0) {
      c.downloaded = 0;
      c.hash.reset();
    }
  }
}

}  // namespace

util::Status create_package_file(const std::filesystem::path& path, std::uint64_t size) {
  // A link at the path is never followed: its target is not the package's to overwrite.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return os_failure();
  if (!size_file(fd, size)) {
    // Captured first, because close and unlink may change errno.
    util::Error error = os_failure();
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  if (::close(fd) != 0) return os_failure();
  return util::ok_status();
}

util::Status check_room_for_package(const std::filesystem::path& path, std::uint64_t size) {
  // The size limit is the tighter of off_t's range and the soft RLIMIT_FSIZE, when one is set.
  std::uint64_t largest_file = std::numeric_limits<off_t>::max();
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    largest_file = std::min<std::uint64_t>(largest_file, limit.rlim_cur);
  }
  if (size > largest_file) {
    return util::fail("安装包过大: " + std::to_string(size) + " 字节，超过文件大小上限 " +
                      std::to_string(largest_file) + " 字节");
  }

  auto space = platform::volume_space_of_path(path.parent_path().string());
  if (!space) return util::failure_of(space);
  std::uint64_t room = space->free_bytes;
  struct stat st {};
  // The blocks of an existing regular file count as space that can be reclaimed; the min caps the
  // sum at the uint64_t maximum instead of letting it wrap.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    room += std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512,
                                    std::numeric_limits<std::uint64_t>::max() - room);
  }
  if (size > room) {
    return util::fail("磁盘空间不足: 安装包需要 " + std::to_string(size) + " 字节，可用 " + std::to_string(room) +
                      " 字节");
  }
  return util::ok_status();
}

util::Status set_package_file_length(const std::filesystem::path& path, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return os_failure();
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  // The file is truncated only when its length differs, so a file of the right size is not
  // touched.
  if (ok && static_cast<std::uint64_t>(st.st_size) != size) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  util::Error error = ok ? util::Error{} : os_failure();
  ::close(fd);
  if (!ok) return error;
  return util::ok_status();
}

util::Status flush_package_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? util::ok_status() : util::Status{os_failure()};
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  util::Error error = rc == 0 ? util::Error{} : os_failure();
  ::close(fd);
  if (rc != 0) return error;
  return util::ok_status();
}

util::Result<bool> reconcile_package_file(const std::filesystem::path& path, DownloadMeta& meta) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return os_failure();
    auto created = create_package_file(path, meta.total_size);
    if (!created) return util::failure_of(created);
    forget_chunks(meta, 0);
    return true;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  // A file that is not regular, or one that already has the plan's length, is left as it is and
  // the plan is reported unchanged.
  if (!S_ISREG(st.st_mode) || length == meta.total_size) return false;
  auto sized = set_package_file_length(path, meta.total_size);
  if (!sized) return util::failure_of(sized);
  forget_chunks(meta, length);
  // Returns true whenever the length was changed, whether or not any chunk had progress to reset.
  return true;
}

}  // namespace launcher::download
