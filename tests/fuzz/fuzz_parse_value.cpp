// Feeds arbitrary bytes to the value parser, and the parsed value to the record
// reader that command arguments go through. A parsed value must write to text
// that parses again. (Floats are read the fast way, which may be one step off in
// the last binary digit, so the text of a value with floats is not compared.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/game_config_json.h"
#include "json/record.h"
#include "json/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = launcher::json::parse_value(text);
  if (!value.ok()) return 0;
  const std::string written = value->to_json();
  const auto again = launcher::json::parse_value(written);
  if (!again.ok()) std::abort();

  (void)value->describe();
  (void)launcher::json::value_as_string(*value);
  (void)launcher::json::value_as_bool(*value);
  (void)launcher::json::record_from_value(*value, launcher::config::game_config_spec());
  (void)launcher::json::record_from_value(*value, launcher::config::button_colors_spec());
  (void)launcher::json::record_from_value(*value, launcher::config::game_info_spec());
  return 0;
}
