#pragma once
// Starting the installed game, and finding and ending its processes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke.h"
#include "util/result.h"

namespace launcher::installer {

// The first file named exactly `name` (byte for byte) in a depth-first walk of
// the folder tree in listing order, links followed. A folder reached a second
// time (a link back to an ancestor) is not walked again, and an installation's
// staging folder is never walked.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder, std::string_view name);

// Starts the executable in its own folder, detached; never waits for it.
Status spawn_game_process(const std::filesystem::path& executable);

// Unicode lower-case mapping of a whole text (full case mapping).
std::string unicode_lower(std::string_view text);

// Whether a process's lower-cased name contains the lower-cased executable name.
bool is_game_running(std::string_view executable);

// Ends every matching process (politely first unless `force`); whether any matched.
bool kill_game_processes(std::string_view executable, bool force);

CommandOutcome launch_game(const std::string& install_path, const std::string& executable);
CommandOutcome check_game_running(const std::string& executable);
CommandOutcome close_game(const std::string& executable, bool force);

}  // namespace launcher::installer
