#include "config/load_config.h"

#include <optional>
#include <utility>

#include "config/config_request.h"
#include "log/logger.h"

namespace launcher {

Result<std::string> load_config(Slot<GameConfig>& loaded_config) {
  Result<GameConfig> fetched = fetch_game_config();
  if (!fetched) {
    log_message(LogLevel::Error, "config", "配置加载失败: " + fetched.error());
    return failure_of(fetched);
  }
  const GameConfig& config = *fetched;
  log_message(LogLevel::Info, "config", "使用 API 配置: " + config.game.name + " v" + config.game.version);

  GameConfig copy = clone_game_config(config);
  std::optional<GameConfig> previous;
  {
    std::lock_guard lock(loaded_config.mutex);
    previous = std::exchange(loaded_config.value, std::move(copy));
  }
  // The replaced record is released here, after the lock.
  return game_config_response(config);
}

Result<GameConfig> copy_loaded_config(Slot<GameConfig>& loaded_config) {
  std::lock_guard lock(loaded_config.mutex);
  if (!loaded_config.value) return fail("配置未加载");
  return clone_game_config(*loaded_config.value);
}

}  // namespace launcher
