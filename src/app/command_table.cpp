/*
 * Maps each of the 18 command names to a body that reads its JSON arguments from the call's
 * CommandArgs and passes them to the command function, along with the app handle or the shared
 * slots of AppState. Bodies that take JSON arguments go through take_args, so the first failing
 * argument in parameter order becomes the answer and the command does not run. Bodies without
 * arguments call their function directly. find_command searches this fixed array.
 */
#include "app/command_table.h"

#include <array>
#include <string>

#include "app/system_commands.h"
#include "app/take_args.h"
#include "app/window_commands.h"
#include "config/load_config.h"
#include "download/download_commands.h"
#include "installer/game_process.h"
#include "installer/install_game.h"
#include "installer/install_record.h"

namespace launcher::app {
namespace {

// The size is written out and must equal the number of entries.
const std::array<CommandEntry, 18> kCommands = {{
    {"open_url", [](CommandCall& c) { return take_args(open_url, *c.app, c.args.string("url")); }},
    {"close_game",
     [](CommandCall& c) {
       // Both arguments are read before take_args looks at either one. If both are missing, the
       // answer names executable, because it comes first among the parameters.
       return take_args(installer::close_game, c.args.string("executable"), c.args.boolean("force"));
     }},
    {"load_config", [](CommandCall& c) { return config::load_config(*c.state.loaded_config); }},
    {"launch_game",
     [](CommandCall& c) {
       return take_args(installer::launch_game, c.args.string("installPath"), c.args.string("executable"));
     }},
    {"get_log_dir", [](CommandCall&) { return get_log_dir(); }},
    {"install_game",
     [](CommandCall& c) {
       // install_game gets c.app itself rather than the dereferenced handle. options is read as a
       // record through the installer's spec, and the config slot is passed dereferenced.
       return take_args(installer::install_game, c.app, c.args.string("installBasePath"),
                        c.args.record("options", installer::install_options_spec()), *c.state.loaded_config);
     }},
    {"window_close", [](CommandCall& c) { return window_close(*c.app); }},
    {"get_disk_info", [](CommandCall& c) { return take_args(get_disk_info, c.args.string("path")); }},
    {"start_download",
     [](CommandCall& c) {
       // start_download gets the active_download slot handle itself, while the config slot is
       // passed dereferenced.
       return take_args(download::start_download, c.app, c.args.string("installPath"), *c.state.loaded_config,
                        c.state.active_download);
     }},
    {"pause_download", [](CommandCall& c) { return download::pause_download(*c.state.active_download); }},
    {"resume_download", [](CommandCall& c) { return download::resume_download(c.app, c.state.active_download); }},
    {"cancel_download", [](CommandCall& c) { return download::cancel_download(*c.state.active_download); }},
    {"window_minimize", [](CommandCall& c) { return window_minimize(*c.app); }},
    {"window_maximize", [](CommandCall& c) { return window_maximize(*c.app); }},
    {"check_game_update", [](CommandCall& c) { return installer::check_game_update(*c.state.loaded_config); }},
    {"check_game_running",
     [](CommandCall& c) { return take_args(installer::check_game_running, c.args.string("executable")); }},
    {"choose_install_path", [](CommandCall& c) { return choose_install_path(*c.app); }},
    {"check_game_installed", [](CommandCall&) { return installer::check_game_installed(); }},
}};

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace launcher::app
