/*
 * Connects the WebKit view's script message channels to the launcher's commands. A page call
 * arrives on the reply channel, is parsed as JSON, checked against the window permissions with its
 * source, and goes either to a shell operation or to the command handler; a ReplyResponder answers
 * it once on the main thread. A second, reply-less channel carries window requests. Events emitted
 * from any thread are queued and delivered to the page in batches by one script on the main
 * thread, filtered by the subscriptions, which are cleared on each committed load.
 */
#include "shell/bridge.h"

#include <atomic>
#include <string_view>
#include <utility>

#include "json/writer.h"
#include "shell/app_origin.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/main_window.h"
#include "shell/window_permissions.h"

namespace launcher::shell {
namespace {

// Each name must equal the detail after "::" in the matching signal name in the constructor, or
// that channel's messages reach no handler.
constexpr const char* kCallChannel = "velmora";
constexpr const char* kWindowChannel = "velmoraWindow";

// Answers one page call through its WebKit reply, on the main thread, exactly
// once: the first answer wins, and a responder dropped without one answers an error.
class ReplyResponder final : public app::Responder {
 public:
  // Takes its own references so the reply and context outlive the signal handler while a command
  // answers later.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A responder dropped unanswered still sends an error, so every call gets exactly one reply.
  ~ReplyResponder() override {
    if (!answered_.exchange(true)) send(false, json::quote("the call ended without an answer"));
  }

  // exchange tests and marks in one atomic step, so a resolve and a reject racing on different
  // threads send only one reply.
  void resolve(std::string json_value) override {
    if (!answered_.exchange(true)) send(true, json_value);
  }
  void reject(std::string message) override {
    if (!answered_.exchange(true)) send(false, json::quote(message));
  }

 private:
  // Called once: hands both references to the main thread, where the reply and
  // their release happen.
  void send(bool ok, const std::string& value_json) {
    json::Writer envelope;
    // Gives {"ok":true,"value":V} or {"ok":false,"error":E}; value_json is inserted raw, so
    // resolve needs valid JSON, while reject's text is quoted first.
    envelope.begin_object().key("ok").boolean(ok).key(ok ? "value" : "error").raw(value_json).end_object();
    // Sent as JSON text and parsed by the page: a value handed across as a
    // structured object would lose its key order and its large integers.
    main_thread::post([reply = reply_.release(), context = context_.release(), text = envelope.take()] {
      // The lambda holds raw pointers; wrapping them again releases both references after the
      // reply is returned.
      GObjectPtr<JSCContext> owned_context(context);
      ScriptReplyPtr owned_reply(reply);
      GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    });
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

// Passes this as user data to each signal, so the Bridge must stay alive and at the same address
// while the view can emit them.
Bridge::Bridge(const AppDefinition& definition, WebKitWebView* web_view, MainWindow& window, InvokeHandler handler,
               app::AppState state, std::shared_ptr<command::AppHandle> app, std::string call_token)
    : definition_(definition),
      web_view_(web_view),
      window_(window),
      handler_(std::move(handler)),
      state_(std::move(state)),
      app_(std::move(app)),
      call_token_(std::move(call_token)) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_call), this);
  // A null world name registers the channel in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCallChannel, nullptr);
  g_signal_connect(content, "script-message-received::velmoraWindow", G_CALLBACK(on_window_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kWindowChannel);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
}

// Reads the current URI on every call, so a navigation away from the app origin makes calls
// foreign at once; no URI counts as foreign.
bool Bridge::page_is_local() const {
  const gchar* uri = webkit_web_view_get_uri(web_view_);
  return uri && at_app_origin(uri);
}

gboolean Bridge::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(message));
  GCharPtr text(jsc_value_to_json(message, 0));
  // A message that cannot be turned into JSON is passed as empty text, which fails to parse and is
  // rejected.
  self->handle_call(text ? text.get() : "", responder);
  return TRUE;  // answered through the responder, now or later
}

void Bridge::handle_call(const std::string& message_json, std::shared_ptr<app::Responder> responder) {
  util::Result<json::Value> message = json::parse_value(message_json);
  const json::Value* cmd = message ? message->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) return responder->reject("invalid bridge message: no command name");
  const std::string& name = cmd->as_string();
  const json::Value* given_args = message->find("args");
  // A missing args becomes an empty object.
  json::Value args = given_args ? *given_args : json::Value::from_object({});

  // The page's own calls carry the token of the bridge script; the origin is the
  // shown page's. Anything else (a frame of another origin) is foreign.
  const json::Value* token = message->find("token");
  const bool from_bridge_script = token && token->is_string() && token->as_string() == call_token_;
  // Local only with both the bridge script's token and a shown page at the app origin; either
  // alone yields a foreign source for the permission checks.
  const CallSource source{kMainLabel, from_bridge_script && page_is_local()};
  if (is_shell_operation(name)) {
    // Permission is checked before the operation is looked up, so a granted name this shell does
    // not offer reaches the error in run_shell_operation.
    util::Status allowed = check_shell_operation(definition_.permissions, name, source);
    if (!allowed) return responder->reject(allowed.error());
    return run_shell_operation(name, args, std::move(responder));
  }
  util::Status allowed = check_own_command(definition_.permissions, name, source);
  if (!allowed) return responder->reject(allowed.error());
  // False means no command of that name; otherwise the handler has taken the responder and answers
  // through it.
  if (!handler_(name, std::move(args), responder, app_, state_)) {
    responder->reject(app::command_not_found_text(name));
  }
}

void Bridge::run_shell_operation(const std::string& name, const json::Value& args,
                                 std::shared_ptr<app::Responder> responder) {
  // The call holds references to the window and the subscriptions, so an operation can change the
  // set that flush_events filters by.
  ShellCall call{name, args, definition_, window_, subscriptions_, *this, std::move(responder)};
  const ShellOperation* operation = find_shell_operation(name);
  if (!operation) return call.answer(util::fail("Command " + name + " is granted but not offered by this shell"));
  operation->run(call);
}

void Bridge::on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // Window requests carry no token and are obeyed only from a page at the app origin; unknown
  // requests are ignored.
  if (!self->page_is_local()) return;
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(message)));
  std::string_view request = text ? text.get() : "";
  if (request == "start-drag") {
    self->window_.begin_move_drag();
  } else if (request == "toggle-maximize") {
    self->window_.toggle_maximize();
  }
}

// Because the set is emptied at commit, events still queued for the old page are dropped at flush
// unless the new page subscribes first.
void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no subscriptions until it makes its own.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(data)->subscriptions_.clear();
}

// Callable from any thread; at most one flush is posted at a time, and the flag keeps post's
// result, so a failed post lets the next emit try again.
void Bridge::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(events_mutex_);
  pending_events_.emplace_back(std::string(event), std::move(payload_json));
  if (flush_scheduled_) return;
  flush_scheduled_ = main_thread::post([this] { flush_events(); });
}

// The flag is cleared together with the swap under the lock, so an emit during delivery posts a
// new flush instead of being lost.
void Bridge::flush_events() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mutex_);
    batch.swap(pending_events_);
    flush_scheduled_ = false;
  }
  // One script delivers the whole batch, in order; events nobody listens to are dropped.
  json::Writer deliveries;
  deliveries.begin_array();
  bool any = false;
  // Example: a batch of "progress" then "done" with only "done" subscribed gives
  // [["done",payload]]; payloads are spliced raw, so emit needs valid JSON.
  for (auto& [event, payload] : batch) {
    if (!subscriptions_.contains(event)) continue;
    deliveries.begin_array().string(event).raw(payload).end_array();
    any = true;
  }
  // With nothing subscribed no script runs and the unfinished writer is discarded.
  if (!any) return;
  deliveries.end_array();
  // The guard on the page's delivery function makes this a no-op before the page has installed it.
  const std::string script = "window.__VELMORA_DELIVER__&&window.__VELMORA_DELIVER__(" + deliveries.take() + ");";
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace launcher::shell
