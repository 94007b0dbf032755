#pragma once
// The only state shared between commands: two slots, each behind its own lock.

#include "config/game_config.h"
#include "download/download_slot.h"
#include "runtime/slot.h"

namespace launcher::app {

struct AppState {
  runtime::SharedSlot<config::GameConfig> loaded_config = runtime::make_slot<config::GameConfig>();
  download::SharedDownloadSlot active_download = download::make_download_slot();
};

}  // namespace launcher::app
