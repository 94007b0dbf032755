#include "config/package_size.h"

#include <limits>
#include <string_view>

namespace launcher::config {
namespace {

constexpr const char* kParseIntEmpty = "cannot parse integer from empty string";
constexpr const char* kParseIntInvalidDigit = "invalid digit found in string";
constexpr const char* kParseIntTooLarge = "number too large to fit in target type";
constexpr const char* kNotStringOrU64 = "data did not match any variant of untagged enum StringOrU64";

// The decimal text of package_size, with the texts of an unsigned integer parse.
std::uint64_t parse_decimal_u64(std::string_view text) {
  if (text.empty()) throw json::FieldFailure{kParseIntEmpty};
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1) throw json::FieldFailure{kParseIntInvalidDigit};
  if (text[0] == '+') text.remove_prefix(1);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    // A character that is no digit fails as such, even where the value would
    // also have left the range.
    if (c < '0' || c > '9') throw json::FieldFailure{kParseIntInvalidDigit};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) throw json::FieldFailure{kParseIntTooLarge};
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::uint64_t read_package_size(json::Reader& reader) {
  const json::Value value = reader.read_value();
  if (value.is_string()) return parse_decimal_u64(value.as_string());
  if (value.is_u64()) return value.as_u64();
  throw json::FieldFailure{kNotStringOrU64};
}

}  // namespace launcher::config
