#pragma once
// The page bridge on the GTK main thread: takes the page's calls from the script
// message channel, checks them against the grant, hands own commands to the
// dispatcher and answers shell operations itself; delivers events to the page in
// the order they were emitted. Every call is answered exactly once; replies and
// every touch of the page's script context happen on the main thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/invoke.h"
#include "command/app_handle.h"
#include "json/value.h"
#include "shell/app_definition.h"
#include "shell/shell_operations.h"

namespace launcher::shell {

class MainWindow;

// The program's command handler, as installed at start-up.
using InvokeHandler =
    std::function<bool(std::string_view name, json::Value args, std::shared_ptr<app::Responder> responder,
                       std::shared_ptr<command::AppHandle> app, app::AppState& state)>;

class Bridge {
 public:
  // call_token: the secret that the injected bridge script puts into every
  // call. A call without it comes from a frame that the script does not run in
  // (a frame of another origin inside the page) and counts as foreign.
  Bridge(const AppDefinition& definition, WebKitWebView* web_view, MainWindow& window, InvokeHandler handler,
         app::AppState state, std::shared_ptr<command::AppHandle> app, std::string call_token);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Any thread: queues the event for every window.
  void emit(std::string_view event, std::string payload_json);

  // Whether the page now shown is served from the application's own origin.
  bool page_is_local() const;

 private:
  static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data);
  static void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

  void handle_call(const std::string& message_json, std::shared_ptr<app::Responder> responder);
  void run_shell_operation(const std::string& name, const json::Value& args, std::shared_ptr<app::Responder> responder);
  void flush_events();

  const AppDefinition& definition_;
  WebKitWebView* web_view_;
  MainWindow& window_;
  InvokeHandler handler_;
  app::AppState state_;
  std::shared_ptr<command::AppHandle> app_;
  const std::string call_token_;

  // Main thread only: the current page's subscriptions.
  EventSubscriptions subscriptions_;

  std::mutex events_mutex_;
  std::vector<std::pair<std::string, std::string>> pending_events_;
  bool flush_scheduled_ = false;
};

}  // namespace launcher::shell
