#include "app/command_table.h"

#include <array>
#include <string>

#include "download/download_commands.h"

namespace launcher {
namespace {

CommandOutcome not_built(std::string_view name) {
  return fail(std::string(name) + ": this command is not built yet");
}

#define NOT_BUILT(NAME) \
  { NAME, [](CommandCall&) -> CommandOutcome { return not_built(NAME); } }

const std::array<CommandEntry, 18> kCommands = {{
    NOT_BUILT("open_url"),
    NOT_BUILT("close_game"),
    NOT_BUILT("load_config"),
    NOT_BUILT("launch_game"),
    NOT_BUILT("get_log_dir"),
    NOT_BUILT("install_game"),
    NOT_BUILT("window_close"),
    NOT_BUILT("get_disk_info"),
    {"start_download", run_start_download_command},
    {"pause_download", run_pause_download_command},
    {"resume_download", run_resume_download_command},
    {"cancel_download", run_cancel_download_command},
    NOT_BUILT("window_minimize"),
    NOT_BUILT("window_maximize"),
    NOT_BUILT("check_game_update"),
    NOT_BUILT("check_game_running"),
    NOT_BUILT("choose_install_path"),
    NOT_BUILT("check_game_installed"),
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace launcher
