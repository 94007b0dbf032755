#pragma once
// Starting the installed game, and finding and ending its processes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/command_outcome.h"
#include "util/result.h"

namespace launcher::installer {

// The first file named exactly `name` (byte for byte) in a depth-first walk of
// the folder tree in listing order, links followed. A folder link is followed
// only when it leads to a place inside the folder, a folder reached a second
// time (a link back to an ancestor) is not walked again, and an installation's
// staging folder is never walked.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder, std::string_view name);

// Starts the executable in its own folder, detached; never waits for it.
util::Status spawn_game_process(const std::filesystem::path& executable);

// Unicode lower-case mapping of a whole text (full case mapping).
std::string unicode_lower(std::string_view text);

// Whether a process other than the launcher runs whose lower-cased image name
// or start name (a script's or a link's name) contains the lower-cased
// executable name, or, when the executable is a file of the installed game, a
// process of that game (game_processes: a helper of another name, the game a
// start script started).
bool is_game_running(std::string_view executable);

// Ends the processes of the installed game, when `executable` is one of its
// files (joined to the recorded folder or found below it); programs of the same
// name elsewhere are never ended. Without a readable installation record, when
// the recorded folder is gone or when the executable is not the game's, it ends
// nothing and gives false. Unless `force`, a polite request first and, after
// the close grace, a kill for those left; what the game starts meanwhile is
// ended in a further round. True when processes of the game were found and
// every one of them has ended within the grace.
bool kill_game_processes(std::string_view executable, bool force);

// The close grace: 3 s; the headless harness may lower it for tests.
std::chrono::milliseconds close_grace();
void set_close_grace(std::chrono::milliseconds grace);

command::CommandOutcome launch_game(const std::string& install_path, const std::string& executable);
command::CommandOutcome check_game_running(const std::string& executable);
command::CommandOutcome close_game(const std::string& executable, bool force);

}  // namespace launcher::installer
