#include "installer/install_game.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

#include "config/load_config.h"
#include "config/package_file_name.h"
#include "installer/execute_bits.h"
#include "installer/extract.h"
#include "installer/failure_texts.h"
#include "installer/flatten.h"
#include "installer/folder_name.h"
#include "installer/game_process.h"
#include "installer/install_record.h"
#include "installer/path_queries.h"
#include "installer/shortcuts.h"
#include "installer/staging_folder.h"
#include "log/logger.h"
#include "platform/folder_lock.h"
#include "platform/registry.h"
#include "runtime/runtime.h"
#include "util/console.h"
#include "util/path_check.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPublisher = "Velmora Game";
constexpr const char* kLockFailed = "锁定安装目录失败: ";
constexpr const char* kFolderInUse = "另一个安装正在使用此目录";

// A path compared as a folder: lexically normal, without a trailing separator.
fs::path folder_key(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// The installation folder. An update passes the recorded folder of this game as
// its base folder; that folder is then the installation folder itself, so that
// the update replaces the installation instead of landing one level deeper.
fs::path installation_folder(const std::string& base, const config::GameInfo& game) {
  auto record = load_game_install_info();
  if (record && *record && (*record)->game_id == game.id && folder_key((*record)->install_path) == folder_key(base)) {
    return fs::path(base);
  }
  return fs::path(base) / game_folder_name(game.name, game.id);
}

util::Status run_extraction(const std::shared_ptr<command::AppHandle>& app, const fs::path& package,
                            const fs::path& folder) {
  try {
    return runtime::spawn_blocking([app, package, folder] { return extract_archive(app, package, folder); }).get();
  } catch (const std::exception& e) {
    return util::fail(e.what());
  } catch (...) {
    return util::fail("the extraction ended abnormally");
  }
}

// Unpacks into a staging folder, lifts its single top folder there and merges
// the result into the installation folder, so that whether a package is
// flattened depends on the package alone, not on what the folder already holds
// (an earlier version, or other files of the base folder). A failed extraction
// leaves the installation folder as it was. Whatever was not merged goes with
// the staging folder.
util::Status unpack(const std::shared_ptr<command::AppHandle>& app, const fs::path& package,
                    const fs::path& install_dir) {
  remove_leftover_staging_folders(install_dir);
  auto staging = StagingFolder::create(install_dir);
  if (!staging) return util::fail("解压失败: " + staging.error());
  if (util::Status extracted = run_extraction(app, package, staging->path()); !extracted) {
    return util::fail("解压失败: " + extracted.error());
  }

  std::error_code ec;
  fs::remove(package, ec);  // a failure to delete the package is ignored

  util::Status flattened = flatten_single_folder(staging->path(), install_dir);
  if (flattened) flattened = merge_folder(staging->path(), install_dir);
  if (!flattened) return util::fail("扁平化目录失败: " + flattened.error());
  return util::ok_status();
}

fs::path locate_executable(const fs::path& install_dir, const std::string& executable) {
  fs::path joined = install_dir / executable;
  if (attributes_readable(joined)) return joined;
  if (auto found = find_file_recursive(install_dir, executable)) return *found;
  util::write_console(stderr, std::string("⚠️ 找不到配置的 exe: ") + executable + "，快捷方式创建可能失败\n");
  return joined;
}

void make_shortcuts(const fs::path& executable, const std::string& game_name, const InstallOptions& options) {
  if (!attributes_readable(executable)) {
    util::write_console(stderr, std::string("游戏 exe 不存在: ") + util::debug_quote(util::path_text(executable)) +
                                    "，跳过创建快捷方式\n");
    return;
  }
  if (options.desktop_shortcut) {
    if (util::Status made = create_desktop_shortcut(executable, game_name); !made) {
      util::write_console(stderr, std::string("创建桌面快捷方式失败（忽略）: ") + made.error() + "\n");
    }
  }
  if (options.start_menu_shortcut) {
    if (util::Status made = create_start_menu_shortcut(executable, game_name); !made) {
      util::write_console(stderr, std::string("创建开始菜单快捷方式失败（忽略）: ") + made.error() + "\n");
    }
  }
}

// Everything from unpacking to the record, under the installation folder's lock:
// a second installation into the folder, from this launcher or another one,
// fails at once instead of mixing its files with those of the first, and never
// takes the staging folder of a running installation for a leftover.
util::Result<fs::path> install_locked(const std::shared_ptr<command::AppHandle>& app, const config::GameInfo& game,
                                      const InstallOptions& options, const fs::path& install_dir,
                                      const fs::path& package) {
  auto lock = platform::FolderLock::try_take(install_dir);
  if (!lock) return util::fail(kLockFailed + lock.error());
  if (!*lock) return util::fail(std::string(kLockFailed) + kFolderInUse);

  if (util::Status unpacked = unpack(app, package, install_dir); !unpacked) return util::failure_of(unpacked);

  const fs::path executable = locate_executable(install_dir, game.executable);
  (void)make_game_executable(executable, install_dir);  // a game that cannot start tells at its launch
  make_shortcuts(executable, shortcut_name(game.name, game.id), options);

  if (util::Status entry = write_uninstall_entry(game.id, game.name, install_dir, game.version, kPublisher, executable);
      !entry) {
    return util::fail("写入注册表失败: " + entry.error());
  }
  log::log_message(log::LogLevel::Info, "install", "安装完成: " + game.name + " 到 " + util::path_text(install_dir));
  if (util::Status sent = app->emit("install://complete", "null"); !sent) return util::failure_of(sent);

  const GameInstallInfo record{game.id, game.version, util::path_text(install_dir), unix_seconds_now(),
                               game.package_size};
  if (util::Status saved = save_game_install_info(record); !saved) return util::failure_of(saved);
  return executable;
}

}  // namespace

command::CommandOutcome install_game(const std::shared_ptr<command::AppHandle>& app,
                                     const std::string& install_base_path, const InstallOptions& options,
                                     runtime::Slot<config::GameConfig>& loaded_config) {
  util::Result<config::GameConfig> config = config::copy_loaded_config(loaded_config);
  if (!config) return util::failure_of(config);
  const config::GameInfo& game = config->game;
  // Both checks come before anything is made, so that neither fails late.
  if (util::Status usable = util::check_path_text(install_base_path); !usable)
    return util::fail("创建安装目录失败: " + usable.error());
  if (util::Status key = platform::check_key_path(uninstall_key_path(game.id)); !key) {
    return util::fail("写入注册表失败: " + key.error());
  }

  const fs::path install_dir = installation_folder(install_base_path, game);
  std::error_code ec;
  fs::create_directories(install_dir, ec);
  if (ec) return util::fail("创建安装目录失败: " + fs_message(ec));

  auto executable =
      install_locked(app, game, options, install_dir, fs::path(install_base_path) / config::kPackageFileName);
  if (!executable) return util::failure_of(executable);

  if (options.launch_after_install) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    (void)spawn_game_process(*executable);  // a failure to start is not reported
  }
  return std::string("null");
}

}  // namespace launcher::installer
