#include "app/window_commands.h"

#include <string>

namespace launcher {
namespace {

constexpr std::string_view kMainWindow = "main";

template <class Operation>
CommandOutcome on_main_window(AppHandle& app, Operation operation) {
  std::shared_ptr<Window> window = app.window(kMainWindow);
  if (!window) return std::string("null");
  Status done = operation(*window);
  if (!done) return failure_of(done);
  return std::string("null");
}

}  // namespace

CommandOutcome window_minimize(AppHandle& app) {
  return on_main_window(app, [](Window& w) { return w.minimize(); });
}

CommandOutcome window_maximize(AppHandle& app) {
  return on_main_window(app, [](Window& w) {
    Result<bool> maximized = w.is_maximized();
    return maximized && *maximized ? w.unmaximize() : w.maximize();
  });
}

CommandOutcome window_close(AppHandle& app) {
  return on_main_window(app, [](Window& w) { return w.close(); });
}

}  // namespace launcher
