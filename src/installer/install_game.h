#pragma once
// The install_game command: the downloaded game.zip becomes an installed game.

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/invoke.h"
#include "installer/install_options.h"

namespace launcher::installer {

CommandOutcome install_game(const std::shared_ptr<AppHandle>& app, const std::string& install_base_path,
                            const InstallOptions& options, AppState& state);

}  // namespace launcher::installer
