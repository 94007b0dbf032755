#pragma once
// Hooks for the logger's tests: a fixed clock and a fresh process-wide path.

#include <chrono>
#include <filesystem>
#include <optional>

namespace launcher::log::testing {

using Clock = std::chrono::system_clock::time_point (*)();

// Replaces the clock of the time stamps and the file name; nullptr restores the system clock.
void set_clock(Clock clock);

// Empties the log file path, as at process start.
void forget_log_path();

// The log file path fixed by the first successful call, if any.
std::optional<std::filesystem::path> log_path();

}  // namespace launcher::log::testing
