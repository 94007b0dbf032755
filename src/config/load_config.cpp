/*
 * Fetches the configuration, logs its game name and version, and swaps a copy into the shared slot
 * under its mutex. It then answers with the record as JSON. copy_loaded_config hands out a copy
 * taken under the same mutex.
 */
#include "config/load_config.h"

#include <optional>
#include <utility>

#include "config/config_request.h"
#include "log/logger.h"

namespace launcher::config {

util::Result<std::string> load_config(runtime::Slot<GameConfig>& loaded_config) {
  util::Result<GameConfig> fetched = fetch_game_config();
  if (!fetched) {
    log::log_message(log::LogLevel::Error, "config", "配置加载失败: " + fetched.error());
    return util::failure_of(fetched);
  }
  const GameConfig& config = *fetched;
  log::log_message(log::LogLevel::Info, "config", "使用 API 配置: " + config.game.name + " v" + config.game.version);

  // The copy is made before the lock is taken, so cloning strings, lists and maps never holds the
  // slot.
  GameConfig copy = clone_game_config(config);
  std::optional<GameConfig> previous;
  {
    std::lock_guard lock(loaded_config.mutex);
    previous = std::exchange(loaded_config.value, std::move(copy));
  }
  // The replaced record is released here, after the lock.
  return game_config_response(config);
}

util::Result<GameConfig> copy_loaded_config(runtime::Slot<GameConfig>& loaded_config) {
  std::lock_guard lock(loaded_config.mutex);
  // An empty slot means no load has succeeded yet.
  if (!loaded_config.value) return util::fail("配置未加载");
  return clone_game_config(*loaded_config.value);
}

}  // namespace launcher::config
