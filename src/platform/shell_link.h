#pragma once
// Shortcuts: a link file that starts a program. On Windows a Shell Link (.lnk);
// on Linux a freedesktop desktop entry (.desktop) marked executable.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace launcher::platform {

struct ShellLink {
  std::filesystem::path target;
  std::string working_folder;
  std::string icon_location;
  std::string name;  // the name shown for the shortcut
};

// The shortcut's file name for a display name: "<name>.lnk" on Windows,
// "<name>.desktop" on Linux.
std::string shortcut_file_name(std::string_view name);

// The folder of the Start menu's programs: on Windows Roaming AppData joined with
// Microsoft\Windows\Start Menu\Programs; on Linux the applications menu folder
// $XDG_DATA_HOME/applications (or ~/.local/share/applications). None when the
// user's folders are unknown. The folder is not created.
std::optional<std::filesystem::path> start_menu_programs_folder();

// Writes the link to `link_path`, replacing a file of that name. Fails with the
// file system's message when the target's attributes cannot be read or the file
// cannot be written.
util::Status write_shell_link(const ShellLink& link, const std::filesystem::path& link_path);

}  // namespace launcher::platform
