#pragma once
// Free and total space of the volume that holds a path. The path need not exist
// yet: the volume of its nearest existing ancestor is measured.

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace launcher::platform {

struct VolumeSpace {
  std::uint64_t free_bytes = 0;  // available to the calling user
  std::uint64_t total_bytes = 0;
  std::uint64_t cluster_size = 0;  // the volume's allocation unit
};

// Errors are the system's, as "{} (os error {})".
util::Result<VolumeSpace> volume_space_of_path(std::string_view path);

}  // namespace launcher::platform
