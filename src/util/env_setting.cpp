/*
 * Reads numeric limits from environment variables. positive_env_setting accepts only a decimal
 * text that is wholly consumed and above zero. milliseconds_setting adds an upper bound before
 * turning the number into a duration.
 */
#include "util/env_setting.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace launcher::util {

std::optional<std::uint64_t> positive_env_setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  const std::string_view value(text);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Example: "250" gives 250. "250ms", "-1", "+5", "0", "" or a number too large for 64 bits give
  // none.
  if (ec != std::errc() || end != value.data() + value.size() || n == 0) return std::nullopt;
  return n;
}

std::chrono::milliseconds milliseconds_setting(const char* name, std::chrono::milliseconds shipped) {
  constexpr std::uint64_t kLongest = std::numeric_limits<std::int32_t>::max();
  const std::optional<std::uint64_t> ms = positive_env_setting(name);
  // Example: 2147483647 is kept; 2147483648 falls back to shipped.
  if (!ms || *ms > kLongest) return shipped;
  return std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
}

}  // namespace launcher::util
