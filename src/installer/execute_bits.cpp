/*
 * Adds execute bits to the game's executable only after resolving both paths and confirming that
 * it lies inside the install folder, and recognises program files by their first bytes.
 */
#include "installer/execute_bits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "util/text.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

bool starts_with(std::span<const std::byte> head, std::string_view prefix) {
  return head.size() >= prefix.size() && std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

// True when `path` lies inside `folder` once both are resolved.
bool resolves_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path resolved_folder = fs::canonical(folder, ec);
  if (ec) return false;
  // Inside means every component of the resolved folder matches the start of the resolved path and
  // at least one more component follows, so the folder itself counts as outside.
  const auto [folder_end, path_at] =
      std::mismatch(resolved_folder.begin(), resolved_folder.end(), resolved.begin(), resolved.end());
  return folder_end == resolved_folder.end() && path_at != resolved.end();
}

}  // namespace

bool starts_like_program(std::span<const std::byte> head) {
  return starts_with(head,
                     "\x7f"
                     "ELF") ||
         starts_with(head, "#!");
}

util::Status make_game_executable(const fs::path& executable, const fs::path& install_dir) {
  // An executable outside the folder, or one that cannot be resolved, is skipped with success
  // rather than failure.
  if (!resolves_inside(executable, install_dir)) return util::ok_status();
  const int fd = ::open(executable.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0) {
    // Each read bit shifted two places becomes the matching execute bit: 0644 gives 0444 >> 2 =
    // 0111, so 0755; 0600 gives 0700.
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (::fchmod(fd, mode) != 0) error = errno;
  }
  ::close(fd);
  if (error != 0) return util::fail(util::os_error_text(error));
  return util::ok_status();
}

}  // namespace launcher::installer
