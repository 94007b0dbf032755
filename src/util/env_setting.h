#pragma once
// Limits that tests lower (or raise) through the environment: one rule reads
// them all. A variable that does not hold a positive whole number is ignored,
// and the shipped value stays.

#include <chrono>
#include <cstdint>
#include <optional>

namespace launcher::util {

// The positive whole number in the environment variable `name`, if it holds one.
std::optional<std::uint64_t> positive_env_setting(const char* name);

// The milliseconds in the environment variable `name`, else `shipped`. A value
// beyond the longest wait the system's calls take (2^31 - 1 ms, some 24 days)
// is ignored too: it would overflow on its way there.
std::chrono::milliseconds milliseconds_setting(const char* name, std::chrono::milliseconds shipped);

}  // namespace launcher::util
