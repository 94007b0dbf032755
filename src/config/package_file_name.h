#pragma once
// The one name download and installer agree on: start_download writes the
// configured package into this file of the installation folder, and
// install_game unpacks it from there and deletes it.

#include <string_view>

namespace launcher::config {

inline constexpr std::string_view kPackageFileName = "game.zip";

}  // namespace launcher::config
