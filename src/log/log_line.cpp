/*
 * Converts a clock moment to local calendar fields and formats the console line, the file line and
 * the dated file name from them. file_line and file_name share date_text, so given the same
 * LocalTime the file's name and its lines' date prefix agree.
 */
#include "log/log_line.h"

#include <cstdio>
#include <ctime>

namespace launcher::log {
namespace {

std::string_view emoji(LogLevel level) {
  // Info, and any value outside the three listed, falls through to the return after the switch.
  switch (level) {
    case LogLevel::Warn:
      return "\u26A0\uFE0F";
    case LogLevel::Error:
      return "\u274C";
    case LogLevel::Info:
      break;
  }
  return "\u2139\uFE0F";
}

std::string date_text(const LocalTime& t) {
  char buffer[64];
  // Fields are zero-padded: month 11, day 9 gives "-11-09".
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buffer;
}

}  // namespace

LocalTime to_local_time(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // Milliseconds are cut off, never rounded: 09:05:03.0079 is 09:05:03.007.
  auto since_epoch = duration_cast<milliseconds>(moment.time_since_epoch());
  // floor keeps the millisecond part non-negative before the epoch: -1500 ms splits into -2 s and
  // 500 ms.
  auto seconds_part = floor<seconds>(since_epoch);
  std::time_t whole = static_cast<std::time_t>(seconds_part.count());
  std::tm local{};
  localtime_r(&whole, &local);
  // tm_year counts from 1900 and tm_mon from zero, hence the adjustments.
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>((since_epoch - seconds_part).count())};
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Info:
      break;
  }
  return "INFO";
}

std::string console_line(LogLevel level, std::string_view target, std::string_view message) {
  std::string line;
  line.append(emoji(level)).append(" [").append(level_name(level)).append("] ");
  line.append(target).append(": ").append(message);
  return line;
}

std::string file_line(const LocalTime& t, LogLevel level, std::string_view target, std::string_view message) {
  char clock[64];
  // The leading space separates the clock from the date; %03d pads milliseconds, so 7 becomes
  // "007".
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
  std::string line = date_text(t);
  line.append(clock).append(" [").append(level_name(level)).append("] [");
  line.append(target).append("] ").append(message);
  return line;
}

std::string file_name(const LocalTime& time) { return "launcher_" + date_text(time) + ".log"; }

}  // namespace launcher::log
