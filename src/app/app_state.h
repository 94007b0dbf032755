#pragma once
// The only state shared between commands: two slots, each behind its own lock.

#include "config/game_config.h"
#include "download/download_context.h"
#include "runtime/slot.h"

namespace launcher {

struct AppState {
  SharedSlot<GameConfig> loaded_config = make_slot<GameConfig>();
  SharedSlot<DownloadContext> active_download = make_slot<DownloadContext>();
};

}  // namespace launcher
