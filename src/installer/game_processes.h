#pragma once
// Which running processes are the installed game's: the current user's
// processes that run a program from the game's folder, and what they started.

#include <filesystem>
#include <vector>

#include "platform/processes.h"

namespace launcher::installer {

// Whether `path` is `folder` or lies below it, compared part by part; both are
// absolute with links resolved.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The processes of the snapshot that are the game's, for the game installed in
// `folder` (absolute, links resolved): every process of the current user whose
// image or interpreted script lies inside the folder, and every process of the
// current user that descends from one of them. The launcher never is: neither
// its own process nor another running the launcher's image (a launcher kept in
// the game's folder), nor what those started.
std::vector<platform::ProcessEntry> game_processes(std::vector<platform::ProcessEntry> snapshot,
                                                   const std::filesystem::path& folder);

}  // namespace launcher::installer
