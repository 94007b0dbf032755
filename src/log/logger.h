#pragma once
// The one logging routine: a console line, then a line appended to the dated log
// file in the per-user data folder. It never reports a failure.

#include <optional>
#include <string>
#include <string_view>

namespace launcher::log {

enum class LogLevel : unsigned char { Info = 0, Warn = 1, Error = 2 };

void log_message(LogLevel level, std::string_view target, std::string_view message);

// The log folder (per-user data folder joined with "logs"), whether or not it exists.
std::optional<std::string> log_dir();

}  // namespace launcher::log
