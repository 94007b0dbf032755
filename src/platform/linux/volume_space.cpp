#include "platform/volume_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "util/path_check.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

util::Result<VolumeSpace> volume_space_of_path(std::string_view path) {
  if (path.empty()) return util::fail(util::os_error_text(ENOENT));
  if (util::Status usable = util::check_path_text(path); !usable) return util::failure_of(usable);

  // Walk up to the nearest existing folder: the volume of a folder that is yet
  // to be created is the volume of the folder it will be created in.
  std::filesystem::path probe{std::string(path)};
  struct statvfs info {};
  while (statvfs(probe.c_str(), &info) != 0) {
    int error = errno;
    if (error != ENOENT && error != ENOTDIR) return util::fail(util::os_error_text(error));
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == probe) return util::fail(util::os_error_text(error));
    probe = parent;
  }

  std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return VolumeSpace{saturating_product(info.f_bavail, unit), saturating_product(info.f_blocks, unit), unit};
}

}  // namespace launcher::platform
