#include "app/command_table.h"

#include <array>
#include <string>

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
    NOT_BUILT("start_download"),
    NOT_BUILT("pause_download"),
    NOT_BUILT("resume_download"),
    NOT_BUILT("cancel_download"),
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
