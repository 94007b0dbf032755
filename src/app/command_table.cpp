#include "app/command_table.h"

#include <array>
#include <string>

#include "app/system_commands.h"
#include "app/take_args.h"
#include "app/window_commands.h"

namespace launcher {
namespace {

CommandOutcome not_built(std::string_view name) {
  return fail(std::string(name) + ": this command is not built yet");
}

#define NOT_BUILT(NAME) \
  { NAME, [](CommandCall&) -> CommandOutcome { return not_built(NAME); } }

const std::array<CommandEntry, 18> kCommands = {{
    {"open_url", [](CommandCall& c) { return take_args(open_url, *c.app, c.args.string("url")); }},
    NOT_BUILT("close_game"),
    NOT_BUILT("load_config"),
    NOT_BUILT("launch_game"),
    {"get_log_dir", [](CommandCall&) { return get_log_dir(); }},
    NOT_BUILT("install_game"),
    {"window_close", [](CommandCall& c) { return window_close(*c.app); }},
    {"get_disk_info", [](CommandCall& c) { return take_args(get_disk_info, c.args.string("path")); }},
    {"start_download", [](CommandCall& c) {
       auto body = [](AppHandle&, const std::string&, AppState&) { return not_built("start_download"); };
       return take_args(body, *c.app, c.args.string("installPath"), c.state);
     }},
    NOT_BUILT("pause_download"),
    NOT_BUILT("resume_download"),
    NOT_BUILT("cancel_download"),
    {"window_minimize", [](CommandCall& c) { return window_minimize(*c.app); }},
    {"window_maximize", [](CommandCall& c) { return window_maximize(*c.app); }},
    NOT_BUILT("check_game_update"),
    NOT_BUILT("check_game_running"),
    {"choose_install_path", [](CommandCall& c) { return choose_install_path(*c.app); }},
    NOT_BUILT("check_game_installed"),
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace launcher
