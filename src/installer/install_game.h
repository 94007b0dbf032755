#pragma once
// The install_game command: the downloaded game.zip becomes an installed game.

#include <memory>
#include <string>

#include "command/app_handle.h"
#include "command/command_outcome.h"
#include "config/game_config.h"
#include "installer/install_options.h"
#include "runtime/slot.h"

namespace launcher::installer {

command::CommandOutcome install_game(const std::shared_ptr<command::AppHandle>& app,
                                     const std::string& install_base_path, const InstallOptions& options,
                                     runtime::Slot<config::GameConfig>& loaded_config);

}  // namespace launcher::installer
