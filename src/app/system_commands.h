#pragma once
// The small system queries of the page: open a link, pick a folder, the space
// of a volume, the log folder.

#include <cstdint>
#include <string>

#include "app/invoke.h"
#include "command/app_handle.h"

namespace launcher::app {

// Hands the text, unchanged, to the shell's opener; null, or the opener's error text.
command::CommandOutcome open_url(command::AppHandle& app, const std::string& url);

// The chosen folder as a string (bytes that are not valid UTF-8 replaced by
// U+FFFD), or null when the picker was cancelled.
command::CommandOutcome choose_install_path(command::AppHandle& app);

// DiskInfo of the volume that holds path, or "{} (os error {})".
command::CommandOutcome get_disk_info(const std::string& path);

// The log folder as a string, whether or not it exists; "无法获取日志目录" when
// there is no per-user data folder.
command::CommandOutcome get_log_dir();

// {"total":N,"free":N}
std::string disk_info_response(std::uint64_t total, std::uint64_t free);

}  // namespace launcher::app
