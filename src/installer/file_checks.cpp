#include "installer/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/path_check.h"
#include "util/text.h"

namespace launcher::installer {

bool attributes_readable(const std::filesystem::path& path) {
  if (!check_path_text(path.native())) return false;  // it names no file
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string content;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string fs_message(const std::error_code& error) { return os_error_text(error.value()); }

std::string text_or_empty(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return utf8_lossy(bytes) == bytes ? bytes : std::string();
}

}  // namespace launcher::installer
