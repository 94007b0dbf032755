#pragma once
// Whether an unpacked package fits on the volume it goes to.

#include <filesystem>

#include "util/result.h"
#include "zip/zip_archive.h"

namespace launcher::installer {

// Compares the declared sizes of the package's files, each rounded up to the
// volume's allocation unit, with the free space of the volume that holds
// `folder`. Fails with a text naming both when the package cannot fit. When the
// free space cannot be learnt, the unpacking itself will tell.
util::Status check_room_for(const zip::Archive& archive, const std::filesystem::path& folder);

}  // namespace launcher::installer
