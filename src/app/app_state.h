#pragma once
// The only state shared between commands: two slots, each behind its own lock.

#include "config/game_config.h"
#include "download/loop_registry.h"
#include "runtime/slot.h"

namespace launcher {

struct AppState {
  SharedSlot<GameConfig> loaded_config = make_slot<GameConfig>();
  SharedDownloadSlot active_download = make_download_slot();
};

}  // namespace launcher
