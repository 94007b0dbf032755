#pragma once
// The desktop shell: a builder that takes the facilities, the managed state and
// the command handler, then opens the window `main` from the application
// definition, serves the page and runs the GTK event loop on the main thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "command/app_handle.h"
#include "shell/app_definition.h"
#include "shell/bridge.h"

namespace launcher::shell {

class MainWindow;

// Additions that only a test build of the shell makes.
struct ShellExtras {
  std::string extra_script;  // injected at document start, after the bridge
  std::function<void(WebKitWebView*, MainWindow&, std::shared_ptr<command::AppHandle>)> on_window_created;
};

class ShellBuilder {
 public:
  ShellBuilder() = default;

  ShellBuilder& url_opener(bool handle_link_clicks);
  ShellBuilder& native_dialogs();
  ShellBuilder& file_system();
  // The managed state; a second one is refused (throws std::logic_error).
  ShellBuilder& manage(app::AppState state);
  ShellBuilder& invoke_handler(InvokeHandler handler);
  ShellBuilder& extras(ShellExtras extras);

  // Creates the window, serves the page and runs the event loop. When the last
  // window closes the process ends with exit code 0 (nothing is saved or
  // stopped). Returns only when the shell cannot start.
  util::Error run(AppDefinition definition);

 private:
  bool url_opener_ = false;
  bool link_clicks_ = false;
  bool native_dialogs_ = false;
  bool file_system_ = false;
  std::optional<app::AppState> state_;
  InvokeHandler handler_;
  ShellExtras extras_;
};

}  // namespace launcher::shell
