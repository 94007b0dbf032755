#pragma once
// The texts the logger writes: the console line, the file line and the log
// file's name, each from the local time of one moment.

#include <chrono>
#include <string>
#include <string_view>

#include "log/logger.h"

namespace launcher::log {

// A local wall-clock moment, down to the millisecond.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

LocalTime to_local_time(std::chrono::system_clock::time_point moment);

std::string_view level_name(LogLevel level);

// "ℹ️ [INFO] config: text" (emoji, level, target, message), without the line break.
std::string console_line(LogLevel level, std::string_view target, std::string_view message);

// "2026-03-01 09:05:03.007 [INFO] [config] text", without the line break.
std::string file_line(const LocalTime& time, LogLevel level, std::string_view target, std::string_view message);

// "launcher_2026-03-01.log".
std::string file_name(const LocalTime& time);

}  // namespace launcher::log
