#include "app/command_table.h"

#include <array>
#include <string>

#include "installer/game_process.h"
#include "installer/install_game.h"
#include "installer/install_record.h"

namespace launcher {
namespace {

CommandOutcome not_built(std::string_view name) {
  return fail(std::string(name) + ": this command is not built yet");
}

#define NOT_BUILT(NAME) \
  { NAME, [](CommandCall&) -> CommandOutcome { return not_built(NAME); } }

const std::array<CommandEntry, 18> kCommands = {{
    NOT_BUILT("open_url"),
    {"close_game",
     [](CommandCall& c) -> CommandOutcome {
       auto executable = c.args.string("executable");
       if (!executable) return Error{executable.error()};
       auto force = c.args.boolean("force");
       if (!force) return Error{force.error()};
       return installer::close_game(*executable, *force);
     }},
    NOT_BUILT("load_config"),
    {"launch_game",
     [](CommandCall& c) -> CommandOutcome {
       auto install_path = c.args.string("installPath");
       if (!install_path) return Error{install_path.error()};
       auto executable = c.args.string("executable");
       if (!executable) return Error{executable.error()};
       return installer::launch_game(*install_path, *executable);
     }},
    NOT_BUILT("get_log_dir"),
    {"install_game",
     [](CommandCall& c) -> CommandOutcome {
       auto base = c.args.string("installBasePath");
       if (!base) return Error{base.error()};
       auto options = c.args.record("options", installer::install_options_spec());
       if (!options) return Error{options.error()};
       return installer::install_game(c.app, *base, *options, c.state);
     }},
    NOT_BUILT("window_close"),
    NOT_BUILT("get_disk_info"),
    NOT_BUILT("start_download"),
    NOT_BUILT("pause_download"),
    NOT_BUILT("resume_download"),
    NOT_BUILT("cancel_download"),
    NOT_BUILT("window_minimize"),
    NOT_BUILT("window_maximize"),
    {"check_game_update", [](CommandCall& c) -> CommandOutcome { return installer::check_game_update(c.state); }},
    {"check_game_running",
     [](CommandCall& c) -> CommandOutcome {
       auto executable = c.args.string("executable");
       if (!executable) return Error{executable.error()};
       return installer::check_game_running(*executable);
     }},
    NOT_BUILT("choose_install_path"),
    {"check_game_installed", [](CommandCall&) -> CommandOutcome { return installer::check_game_installed(); }},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace launcher
