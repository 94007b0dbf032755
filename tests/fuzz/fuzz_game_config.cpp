// Feeds arbitrary bytes to the configuration reader. Besides crashes and
// sanitizer reports it checks that a record that was read writes back to a text
// that reads to the same record (the reply is stable).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/game_config.h"
#include "config/game_config_json.h"
#include "json/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = launcher::config::read_game_config(text);
  if (!config.ok()) {
    if (config.error().empty()) std::abort();
    return 0;
  }
  const std::string reply = launcher::config::game_config_response(*config);
  const auto again = launcher::config::read_game_config(reply);
  if (!again.ok() || launcher::config::game_config_response(*again) != reply) std::abort();

  // The same record read from the parsed reply, as the command bridge would.
  const auto value = launcher::json::parse_value(reply);
  if (!value.ok()) std::abort();
  const auto from_value = launcher::json::record_from_value(*value, launcher::config::game_config_spec());
  if (!from_value.ok() || launcher::config::game_config_response(*from_value) != reply) std::abort();
  return 0;
}
