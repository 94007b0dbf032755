#pragma once
// The user's known folders, with the meanings of the Windows known folders.
// Linux: Local AppData is $XDG_DATA_HOME (or ~/.local/share), Roaming AppData is
// $XDG_CONFIG_HOME (or ~/.config), Desktop comes from the XDG user directories.

#include <filesystem>
#include <optional>

namespace launcher::platform {

std::optional<std::filesystem::path> local_app_data();
std::optional<std::filesystem::path> roaming_app_data();
std::optional<std::filesystem::path> desktop();

// The per-user data folder: Local AppData joined with "VelmoraGameLauncher".
std::optional<std::filesystem::path> user_data_dir();

}  // namespace launcher::platform
