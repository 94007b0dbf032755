#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/text.h"

namespace launcher::platform {
namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Fails unless the attributes name a regular file.
util::Status check_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return util::fail(util::os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return util::fail("not a regular file");
  return util::ok_status();
}

}  // namespace

util::Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // The kind of file is looked at before it is opened, and again on what was
  // opened, in case another file took the name meanwhile: the open itself does
  // not wait on a pipe, and leaves a terminal's control alone.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return util::fail(util::os_error_text(errno));
  if (util::Status regular = check_regular(st); !regular) return util::failure_of(regular);
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return util::fail(util::os_error_text(errno));
  if (::fstat(file.fd, &st) != 0) return util::fail(util::os_error_text(errno));
  if (util::Status regular = check_regular(st); !regular) return util::failure_of(regular);

  std::string content;
  char buffer[16384];
  while (content.size() < limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit - content.size());
    const ssize_t n = ::read(file.fd, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(util::os_error_text(errno));
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

bool is_special_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !check_regular(st);
}

}  // namespace launcher::platform
