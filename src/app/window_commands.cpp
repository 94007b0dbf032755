/*
 * Each button command looks up the window labelled main and runs one operation on it. A missing
 * window and a successful operation both answer null; only a failed operation becomes the error.
 */
#include "app/window_commands.h"

#include <string>

namespace launcher::app {
namespace {

constexpr std::string_view kMainWindow = "main";

template <class Operation>
command::CommandOutcome on_main_window(command::AppHandle& app, Operation operation) {
  // The shared_ptr keeps the window alive while the operation runs.
  std::shared_ptr<command::Window> window = app.window(kMainWindow);
  if (!window) return std::string("null");
  // Only the operation's Status decides the answer; its message becomes the command's error.
  util::Status done = operation(*window);
  if (!done) return util::failure_of(done);
  return std::string("null");
}

}  // namespace

command::CommandOutcome window_minimize(command::AppHandle& app) {
  return on_main_window(app, [](command::Window& w) { return w.minimize(); });
}

command::CommandOutcome window_maximize(command::AppHandle& app) {
  return on_main_window(app, [](command::Window& w) {
    util::Result<bool> maximized = w.is_maximized();
    return maximized && *maximized ? w.unmaximize() : w.maximize();
  });
}

command::CommandOutcome window_close(command::AppHandle& app) {
  return on_main_window(app, [](command::Window& w) { return w.close(); });
}

}  // namespace launcher::app
