#pragma once
// The installation record (game_info.json in the per-user data folder), the
// version comparison and the two commands that read the record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_outcome.h"
#include "config/game_config.h"
#include "json/record.h"
#include "runtime/slot.h"
#include "util/result.h"

namespace launcher::installer {

struct GameInstallInfo {
  std::string game_id;
  std::string installed_version;
  std::string install_path;
  std::uint64_t install_date = 0;  // Unix seconds
  std::uint64_t installed_size = 0;
};

const json::RecordSpec<GameInstallInfo>& game_install_info_spec();

struct UpdateInfo {
  std::string status;  // "not_installed", "up_to_date" or "update_available"
  std::optional<std::string> current_version;
  std::string latest_version;
  bool needs_update = false;
};

const json::RecordSpec<UpdateInfo>& update_info_spec();

// The record file's path; creates the per-user data folder on every call.
util::Result<std::filesystem::path> game_info_path();

// No record when the file's attributes cannot be read.
util::Result<std::optional<GameInstallInfo>> load_game_install_info();

// Writes the record through a temporary file and a rename, so that a failed
// write leaves the previous record whole.
util::Status save_game_install_info(const GameInstallInfo& info);

// The record's folder exists and so does the executable joined to it (no search).
bool is_game_installed(const GameInstallInfo& info, std::string_view executable);

// The unsigned 32-bit numbers of a dotted version; parts that are not one are dropped.
std::vector<std::uint32_t> parse_version_parts(std::string_view version);
bool version_less(std::string_view a, std::string_view b);

std::string update_info_response(const UpdateInfo& info);

// Whole seconds since 1970-01-01 00:00:00 UTC; 0 for a time before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);
std::uint64_t unix_seconds_now();

command::CommandOutcome check_game_installed();
command::CommandOutcome check_game_update(runtime::Slot<config::GameConfig>& loaded_config);

}  // namespace launcher::installer
