#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "util/text.h"

namespace launcher::platform {
namespace {

// Names carry the process id and a counter, so a name is taken only by a file
// that an earlier process with the same id left when it was killed while it
// wrote; a few tries pass over those.
constexpr int kNameTries = 100;

std::filesystem::path temporary_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return tmp;
}

// A new temporary file beside `path`, open for writing, and its name.
util::Result<std::pair<int, std::filesystem::path>> create_temporary(const std::filesystem::path& path, unsigned mode) {
  for (int i = 0; i < kNameTries; ++i) {
    std::filesystem::path tmp = temporary_name(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    if (errno != EEXIST) return util::fail(util::os_error_text(errno));
  }
  return util::fail(util::os_error_text(EEXIST));
}

util::Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::fail(util::os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return util::ok_status();
}

}  // namespace

util::Status write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  auto created = create_temporary(path, mode);
  if (!created) return util::failure_of(created);
  const auto& [fd, tmp] = *created;
  util::Status written = write_all(fd, content);
  // The data must be on disk before the rename makes it the file's content,
  // or a crash could leave an empty file under the real name.
  if (written && ::fsync(fd) != 0) written = util::fail(util::os_error_text(errno));
  if (::close(fd) != 0 && written) written = util::fail(util::os_error_text(errno));
  if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = util::fail(util::os_error_text(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return written;
}

}  // namespace launcher::platform
