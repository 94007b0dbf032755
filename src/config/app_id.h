#pragma once
// The application id: five ASCII digits that a packaging step writes into a
// fixed slot of the executable after the build.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::config {

inline constexpr std::size_t kAppIdSlotSize = 28;

// The slot in the executable's read-only data: the placeholder padded with NUL
// bytes as built, five digits padded with NUL bytes in a distributed build.
extern const unsigned char APP_ID_SLOT[kAppIdSlotSize];

// The id used while the slot still holds the placeholder or holds no valid id.
inline constexpr std::string_view TEST_APP_ID = "30350";

// Reads the slot afresh from the loaded image, logs one line and returns the id.
std::string read_app_id();

// The id that the 28 bytes of a slot give, with its log line: the slot's text is
// the bytes before the first NUL (all 28 when there is none), decoded as UTF-8
// with U+FFFD for invalid sequences.
std::string app_id_from_slot(const std::array<unsigned char, kAppIdSlotSize>& slot);

}  // namespace launcher::config
