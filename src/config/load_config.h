#pragma once
// The command load_config: fetch the configuration, keep a copy in the
// loaded-configuration slot, answer the page with the record.

#include <string>

#include "config/game_config.h"
#include "runtime/slot.h"
#include "util/result.h"

namespace launcher::config {

// The record as compact JSON, or the request's message text. A failure leaves
// the record of an earlier successful call in place.
util::Result<std::string> load_config(runtime::Slot<GameConfig>& loaded_config);

// A copy of the record load_config keeps, for a command to work on without
// holding the lock; fails with "配置未加载" before the first successful load.
util::Result<GameConfig> copy_loaded_config(runtime::Slot<GameConfig>& loaded_config);

}  // namespace launcher::config
