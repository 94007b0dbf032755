/*
 * Stores the installation record as JSON in the per-user data folder, reads it back and answers
 * the two commands that use it. The record specs map the structs to JSON, and every load or save
 * finds the file through game_info_path. check_game_update joins the record, a disk check of the
 * executable and a dotted-version comparison, and picks one of three statuses.
 */
#include "installer/install_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "installer/failure_texts.h"
#include "installer/path_queries.h"
#include "json/fields.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

constexpr const char* kRecordFile = "game_info.json";

// One part of a version: an optional "+" and one or more digits, at most 2^32 - 1.
std::optional<std::uint32_t> version_number(std::string_view part) {
  // Only one leading "+" is removed, so "++1" fails at its second "+".
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never overflows: "4294967296" is rejected at
    // its final digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

UpdateInfo not_installed(const config::GameConfig& config) {
  // No current version, the configured version as latest, and needs_update false.
  return UpdateInfo{"not_installed", std::nullopt, config.game.version, false};
}

}  // namespace

const json::RecordSpec<GameInstallInfo>& game_install_info_spec() {
  using T = GameInstallInfo;
  static const json::RecordSpec<T> spec{"GameInstallInfo",
                                        {
                                            json::string_field("game_id", &T::game_id),
                                            json::string_field("installed_version", &T::installed_version),
                                            json::string_field("install_path", &T::install_path),
                                            json::u64_field("install_date", &T::install_date),
                                            json::u64_field("installed_size", &T::installed_size),
                                        }};
  return spec;
}

const json::RecordSpec<UpdateInfo>& update_info_spec() {
  using T = UpdateInfo;
  static const json::RecordSpec<T> spec{
      "UpdateInfo",
      {
          json::string_field("status", &T::status),
          json::optional_string_field("current_version", &T::current_version, json::WhenNone::WriteNull),
          json::string_field("latest_version", &T::latest_version),
          json::bool_field("needs_update", &T::needs_update),
      }};
  return spec;
}

util::Result<std::filesystem::path> game_info_path() {
  auto dir = platform::user_data_dir();
  if (!dir) return util::fail("无法获取 AppData Local 目录");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return util::fail("创建应用目录失败: " + fs_message(ec));
  return *dir / kRecordFile;
}

util::Result<std::optional<GameInstallInfo>> load_game_install_info() {
  auto path = game_info_path();
  if (!path) return util::failure_of(path);
  // A missing file, or one whose attributes cannot be read, means "no record", not a failure.
  if (!attributes_readable(*path)) return std::optional<GameInstallInfo>{};

  auto read = platform::read_regular_file(*path);
  if (!read) return util::fail("读取文件失败: " + read.error());
  const std::string& text = *read;
  // utf8_lossy changes any invalid byte sequence, so a text that differs from its lossy copy is
  // rejected.
  if (util::utf8_lossy(text) != text) return util::fail("读取文件失败: stream did not contain valid UTF-8");

  auto record = json::parse_record(text, game_install_info_spec());
  if (!record) return util::fail("解析 JSON 失败: " + record.error());
  return std::optional<GameInstallInfo>{std::move(record.value())};
}

util::Status save_game_install_info(const GameInstallInfo& info) {
  auto path = game_info_path();
  if (!path) return util::failure_of(path);
  const std::string text = json::to_json(game_install_info_spec(), info, json::Writer::Style::Pretty);
  if (util::Status written = platform::write_file_atomically(*path, text); !written) {
    return util::fail("写入文件失败: " + written.error());
  }
  util::write_console(stderr, std::string("✅ 已保存安装信息到: ") + util::debug_quote(util::path_text(*path)) + "\n");
  return util::ok_status();
}

bool is_game_installed(const GameInstallInfo& info, std::string_view executable) {
  const std::filesystem::path folder(info.install_path);
  // Only the executable joined directly to the folder is checked; one that lies deeper in the tree
  // counts as not installed.
  return attributes_readable(folder) && attributes_readable(folder / std::string(executable));
}

std::vector<std::uint32_t> parse_version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    // When no dot is left, a length of npos takes the rest of the text. Empty parts, as in "1..2",
    // are dropped.
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // A dropped part shifts the later ones: "1.x.3" parses as [1, 3] and then compares as 1.3.
    if (auto number = version_number(part)) parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool version_less(std::string_view a, std::string_view b) {
  const auto pa = parse_version_parts(a);
  const auto pb = parse_version_parts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as zero, so "1.2" and "1.2.0" are equal, and "1.2" is less than "1.2.1".
    const std::uint32_t x = i < pa.size() ? pa[i] : 0;
    const std::uint32_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::string update_info_response(const UpdateInfo& info) { return json::to_json(update_info_spec(), info); }

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  // The cast to seconds truncates, so 1.9 s gives 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::uint64_t unix_seconds_now() { return unix_seconds(std::chrono::system_clock::now()); }

command::CommandOutcome check_game_installed() {
  auto record = load_game_install_info();
  if (!record) return util::failure_of(record);
  // The text "null" when there is no record.
  if (!*record) return std::string("null");
  return json::to_json(game_install_info_spec(), **record);
}

command::CommandOutcome check_game_update(runtime::Slot<config::GameConfig>& loaded_config) {
  UpdateInfo answer;
  {
    // The configuration stays locked through the whole check.
    std::lock_guard<std::mutex> lock(loaded_config.mutex);
    if (!loaded_config.value) return util::fail("配置未加载");
    const config::GameConfig& config = *loaded_config.value;

    auto record = load_game_install_info();
    if (!record) return util::failure_of(record);
    if (!*record) {
      answer = not_installed(config);
    } else if (!is_game_installed(**record, config.game.executable)) {
      util::write_console(stderr, "⚠️  安装损坏或已移动，视为未安装\n");
      answer = not_installed(config);
    } else {
      // Any installed version that is not lower, including one newer than the configured version,
      // reports "up_to_date".
      const bool newer = version_less((*record)->installed_version, config.game.version);
      answer = UpdateInfo{newer ? "update_available" : "up_to_date", (*record)->installed_version, config.game.version,
                          newer};
    }
  }
  // Serialized after the configuration lock has been released.
  return update_info_response(answer);
}

}  // namespace launcher::installer
