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

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // The path alone is taken first (O_PATH opens nothing); the file is reopened
  // for reading only once it proved to be a regular file.
  Descriptor named{::open(path.c_str(), O_PATH | O_CLOEXEC)};
  if (named.fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(named.fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  Descriptor file{::open(("/proc/self/fd/" + std::to_string(named.fd)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return fail(os_error_text(errno));

  std::string content;
  char buffer[16384];
  while (content.size() < limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit - content.size());
    const ssize_t n = ::read(file.fd, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace launcher::platform
