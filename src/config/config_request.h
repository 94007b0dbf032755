#pragma once
// The request to the configuration service.

#include "config/game_config.h"
#include "util/result.h"

namespace launcher::config {

// Reads the application id, sends one GET for its configuration (10 seconds for
// the whole exchange) and parses the answer. The error is one of four message
// texts: network failure, status failure, read failure, parse failure.
util::Result<GameConfig> fetch_game_config();

}  // namespace launcher::config
