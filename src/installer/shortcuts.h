#pragma once
// The traces an installation leaves outside the game folder: the Desktop and
// Start-menu shortcuts and the uninstall entry of the current user.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace launcher::installer {

// The name a game's shortcuts are shown and saved under: the game name, unless
// it would make an empty or hidden file name ("", ".", "..", ".hack"); then the
// name of the game's folder.
std::string shortcut_name(std::string_view game_name, std::string_view game_id);

util::Status create_desktop_shortcut(const std::filesystem::path& executable, std::string_view game_name);
util::Status create_start_menu_shortcut(const std::filesystem::path& executable, std::string_view game_name);

// The key Software\Microsoft\Windows\CurrentVersion\Uninstall\<game id> under
// HKEY_CURRENT_USER, with the six values always written and DisplayIcon and
// UninstallString only when their files exist.
util::Status write_uninstall_entry(std::string_view game_id, std::string_view game_name,
                                   const std::filesystem::path& install_dir, std::string_view version,
                                   std::string_view publisher, const std::filesystem::path& executable);

// The key path of a game's uninstall entry.
std::string uninstall_key_path(std::string_view game_id);

}  // namespace launcher::installer
