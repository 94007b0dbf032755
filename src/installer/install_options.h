#pragma once
// The player's four install choices, sent with install_game as `options`.

#include "json/record.h"

namespace launcher::installer {

struct InstallOptions {
  bool desktop_shortcut = false;
  bool start_menu_shortcut = false;
  bool auto_start = false;  // carried; nothing acts on it
  bool launch_after_install = false;
};

const json::RecordSpec<InstallOptions>& install_options_spec();

}  // namespace launcher::installer
