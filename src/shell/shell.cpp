#include "shell/shell.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "app/termination_save.h"
#include "download/download_context.h"
#include "platform/known_folders.h"
#include "shell/app_origin.h"
#include "shell/main_thread.h"
#include "shell/main_window.h"
#include "shell/page_bridge_script.h"
#include "shell/page_confinement.h"
#include "shell/page_server.h"
#include "shell/system_facilities.h"

namespace launcher::shell {
namespace {

constexpr const char* kLoopEnded = "the window event loop has ended";

// Everything the running shell owns. Created once and never destroyed: the
// process ends with the event loop, and worker threads may still hold the handle.
struct RunningShell {
  AppDefinition definition;
  WebKitWebView* web_view = nullptr;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Bridge> bridge;
  std::atomic<bool> window_open{false};
  bool url_opener = false;
  bool native_dialogs = false;
};

// The window `main` for the commands: each operation is carried to the main thread.
// A handle lives only as long as the command that asked for it, while the
// operations it posts run later: they reach the window through the shell, which
// lives for the whole process, never through the handle.
class WindowHandle final : public command::Window {
 public:
  explicit WindowHandle(RunningShell& shell) : shell_(shell) {}

  util::Result<bool> is_maximized() override {
    RunningShell* shell = &shell_;
    auto answer = main_thread::call<bool>([shell] { return shell->window->is_maximized(); });
    if (!answer) return util::fail(kLoopEnded);
    return *answer;
  }
  util::Status maximize() override {
    return post([](MainWindow& w) { w.maximize(); });
  }
  util::Status unmaximize() override {
    return post([](MainWindow& w) { w.unmaximize(); });
  }
  util::Status minimize() override {
    return post([](MainWindow& w) { w.minimize(); });
  }
  util::Status close() override {
    return post([](MainWindow& w) { w.close(); });
  }

 private:
  template <class Op>
  util::Status post(Op op) {
    RunningShell* shell = &shell_;
    if (!main_thread::post([shell, op] { op(*shell->window); })) return util::fail(kLoopEnded);
    return util::ok_status();
  }
  RunningShell& shell_;
};

class ShellAppHandle final : public command::AppHandle {
 public:
  explicit ShellAppHandle(RunningShell& shell) : shell_(shell) {}

  util::Status emit(std::string_view event, std::string payload_json) override {
    if (!shell_.bridge) return util::ok_status();  // no page yet: nobody listens
    shell_.bridge->emit(event, std::move(payload_json));
    return util::ok_status();
  }
  std::shared_ptr<command::Window> window(std::string_view label) override {
    if (label != "main" || !shell_.window_open.load()) return nullptr;
    return std::make_shared<WindowHandle>(shell_);
  }
  util::Status open_url(const std::string& url) override {
    if (!shell_.url_opener) return util::fail("the URL opener is not registered");
    return open_with_system(url);
  }
  std::optional<std::string> pick_folder() override {
    if (!shell_.native_dialogs) return std::nullopt;
    return shell::pick_folder();
  }

 private:
  RunningShell& shell_;
};

std::filesystem::path web_data_dir() {
  if (auto dir = platform::user_data_dir()) return *dir / "webview";
  return std::filesystem::path(g_get_user_data_dir()) / "VelmoraGameLauncher" / "webview";
}

std::string default_install_dir() { return (std::filesystem::path(g_get_home_dir()) / "VelmoraGames").string(); }

// 128 random bits as hexadecimal text, new for every process.
std::string new_call_token() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

WebKitWebView* create_web_view(const RunningShell& shell, const std::string& bridge_script,
                               const std::string& extra_script) {
  // Local storage and the rest of the web view's data live in a fixed folder, so
  // they survive restarts whatever the program is called.
  const std::string data = (web_data_dir() / "data").string();
  const std::string cache = (web_data_dir() / "cache").string();
  const GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  const GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  serve_page_files(context.get(), shell.definition.page_files);

  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const std::string* script : {&bridge_script, &extra_script}) {
    if (script->empty()) continue;
    const UserScriptPtr user_script(webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                           nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(), nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Software rendering: the page is a still picture with a few controls, and it
  // saves a great deal of memory and start-up time.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  confine_to_page(view);
  return view;
}

}  // namespace

ShellBuilder& ShellBuilder::url_opener(bool handle_link_clicks) {
  url_opener_ = true;
  link_clicks_ = handle_link_clicks;
  return *this;
}

ShellBuilder& ShellBuilder::native_dialogs() {
  native_dialogs_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::file_system() {
  // Registered for completeness; the page's grant holds none of its operations
  // and no command uses it.
  file_system_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::manage(app::AppState state) {
  if (state_) throw std::logic_error("the managed state is already registered");
  state_ = std::move(state);
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::extras(ShellExtras extras) {
  extras_ = std::move(extras);
  return *this;
}

util::Error ShellBuilder::run(AppDefinition definition) {
  if (!state_ || !handler_) return util::fail("the shell needs its managed state and command handler");
  if (definition.windows.empty()) return util::fail("the application definition has no window");
  if (!gtk_init_check(nullptr, nullptr)) return util::fail("cannot open the display (GTK initialisation failed)");
  main_thread::adopt_current_thread();

  auto* shell = new RunningShell;
  shell->definition = std::move(definition);
  shell->url_opener = url_opener_;
  shell->native_dialogs = native_dialogs_;
  auto app = std::make_shared<ShellAppHandle>(*shell);

  const WindowDefinition& main = shell->definition.windows.front();
  const std::string call_token = new_call_token();
  shell->web_view = create_web_view(*shell, page_bridge_script(default_install_dir(), link_clicks_, call_token),
                                    extras_.extra_script);
  shell->window =
      std::make_unique<MainWindow>(main, shell->definition.default_window_icon, GTK_WIDGET(shell->web_view));
  shell->bridge =
      std::make_unique<Bridge>(shell->definition, shell->web_view, *shell->window, handler_, *state_, app, call_token);
  shell->window_open = true;
  g_signal_connect(
      shell->window->gtk(), "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<RunningShell*>(data)->window_open = false; }), shell);
  if (extras_.on_window_created) extras_.on_window_created(shell->web_view, *shell->window, app);

  const std::string start_page = std::string(kAppOrigin) + "/" + main.url;
  webkit_web_view_load_uri(shell->web_view, start_page.c_str());

  app::save_download_on_termination(*state_);
  gtk_main();

  // The last window has closed. Running commands and downloads are abandoned
  // where they stand, the download's plan saved first; nothing is waited for.
  (void)download::save_active_download(*state_->active_download);
  main_thread::close();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace launcher::shell
