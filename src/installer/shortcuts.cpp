/*
 * Writes the traces an installation leaves outside the game folder. Both shortcut functions get
 * their folder from the platform layer and pass it to write_shortcut. write_shortcut refuses a
 * game name that holds a separator or NUL, then writes a shell link to the executable.
 * write_uninstall_entry creates the current user's uninstall key named by the game id and sets its
 * values one at a time. It adds the icon and the uninstall command only when those files'
 * attributes can be read.
 */
#include "installer/shortcuts.h"

#include "installer/failure_texts.h"
#include "installer/folder_name.h"
#include "installer/path_queries.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

util::Status write_shortcut(const std::filesystem::path& folder, const std::filesystem::path& executable,
                            std::string_view game_name) {
  // The name comes from the remote configuration: it names a file in the folder
  // and never a path, so "../.config/autostart/x" can not plant a file elsewhere.
  if (game_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return util::fail("快捷方式名称无效: " + util::debug_quote(game_name));
  }
  platform::ShellLink link{executable, util::path_text(executable.parent_path()), util::path_text(executable),
                           std::string(game_name)};
  return platform::write_shell_link(link, folder / platform::shortcut_file_name(game_name));
}

}  // namespace

std::string shortcut_name(std::string_view game_name, std::string_view game_id) {
  // Only the first byte is checked: "a.b" is kept as it is, while "", "." and ".." fall back to
  // the folder name.
  if (game_name.empty() || game_name.front() == '.') return game_folder_name(game_name, game_id);
  return std::string(game_name);
}

util::Status create_desktop_shortcut(const std::filesystem::path& executable, std::string_view game_name) {
  auto desktop = platform::desktop();
  if (!desktop) return util::fail("无法获取桌面路径");
  return write_shortcut(*desktop, executable, game_name);
}

util::Status create_start_menu_shortcut(const std::filesystem::path& executable, std::string_view game_name) {
  auto programs = platform::start_menu_programs_folder();
  if (!programs) return util::fail("无法获取开始菜单路径");
  std::error_code ec;
  // create_directories also succeeds when the folder already exists, so only a real failure stops
  // here. The Desktop folder is used as found, with no such step.
  std::filesystem::create_directories(*programs, ec);
  if (ec) return util::fail(fs_message(ec));
  return write_shortcut(*programs, executable, game_name);
}

std::string uninstall_key_path(std::string_view game_id) {
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(game_id);
}

util::Status write_uninstall_entry(std::string_view game_id, std::string_view game_name,
                                   const std::filesystem::path& install_dir, std::string_view version,
                                   std::string_view publisher, const std::filesystem::path& executable) {
  auto key = platform::RegistryKey::create_current_user(uninstall_key_path(game_id));
  if (!key) return util::failure_of(key);
  // The first value that cannot be set ends the entry; earlier values stay.
  if (util::Status s = key->set_string("DisplayName", game_name); !s) return s;
  if (util::Status s = key->set_string("DisplayVersion", version); !s) return s;
  if (util::Status s = key->set_string("Publisher", publisher); !s) return s;
  // An install path that is not valid UTF-8 is stored as an empty InstallLocation, and the entry
  // does not fail.
  if (util::Status s = key->set_string("InstallLocation", text_or_empty(install_dir)); !s) return s;
  if (util::Status s = key->set_dword("NoModify", 1); !s) return s;
  if (util::Status s = key->set_dword("NoRepair", 1); !s) return s;
  if (attributes_readable(executable)) {
    if (util::Status s = key->set_string("DisplayIcon", text_or_empty(executable)); !s) return s;
  }
  // The uninstaller is looked for only under this fixed name, directly in the install folder.
  const std::filesystem::path uninstaller = install_dir / "uninstall.exe";
  if (attributes_readable(uninstaller)) {
    if (util::Status s = key->set_string("UninstallString", text_or_empty(uninstaller)); !s) return s;
  }
  return util::ok_status();
}

}  // namespace launcher::installer
