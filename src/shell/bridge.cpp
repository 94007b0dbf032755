#include "shell/bridge.h"

#include <atomic>
#include <cctype>
#include <string_view>
#include <utility>

#include "app/command_args.h"
#include "json/writer.h"
#include "shell/app_origin.h"
#include "shell/main_thread.h"
#include "shell/main_window.h"
#include "shell/system_facilities.h"
#include "shell/window_permissions.h"

namespace launcher::shell {
namespace {

constexpr const char* kCallChannel = "velmora";
constexpr const char* kWindowChannel = "velmoraWindow";
constexpr std::string_view kMainLabel = "main";

// Answers one page call through its WebKit reply, on the main thread, exactly
// once: the first answer wins, and a responder dropped without one answers an error.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    if (!answered_.exchange(true)) send(reply_, context_, false, json::quote("the call ended without an answer"));
  }

  void resolve(std::string json_value) override {
    if (!answered_.exchange(true)) send(reply_, context_, true, std::move(json_value));
  }
  void reject(std::string message) override {
    if (!answered_.exchange(true)) send(reply_, context_, false, json::quote(message));
  }

 private:
  // Takes over both references; the reply and its release happen on the main thread.
  static void send(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, std::string value_json) {
    std::string text = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    text += value_json;
    text += '}';
    // Sent as JSON text and parsed by the page: a value handed across as a
    // structured object would lose its key order and its large integers.
    main_thread::post([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

Result<std::uint64_t> handler_id(std::string_view command, const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (v == nullptr) return fail(prefix + "command " + std::string(command) + " missing required key " + std::string(key));
  if (!v->is_u64()) return fail(prefix + "invalid type: " + v->describe() + ", expected u64");
  return v->as_u64();
}

Result<std::string> event_name(std::string_view command, const json::Value& args) {
  Result<std::string> name = CommandArgs(command, args).string("event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return fail("invalid args `event` for command `" + std::string(command) +
                "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

std::string as_json_string(std::string_view text) { return json::quote(text); }

}  // namespace

Bridge::Bridge(const AppDefinition& definition, WebKitWebView* web_view, MainWindow& window,
               InvokeHandler handler, AppState state, std::shared_ptr<AppHandle> app, std::string call_token)
    : definition_(definition),
      web_view_(web_view),
      window_(window),
      handler_(std::move(handler)),
      state_(std::move(state)),
      app_(std::move(app)),
      call_token_(std::move(call_token)) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_call), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCallChannel, nullptr);
  g_signal_connect(content, "script-message-received::velmoraWindow", G_CALLBACK(on_window_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kWindowChannel);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
}

bool Bridge::page_is_local() const {
  const gchar* uri = webkit_web_view_get_uri(web_view_);
  return uri && at_app_origin(uri);
}

gboolean Bridge::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(message));
  gchar* text = jsc_value_to_json(message, 0);
  self->handle_call(text ? text : "", responder);
  g_free(text);
  return TRUE;  // answered through the responder, now or later
}

void Bridge::handle_call(const std::string& message_json, std::shared_ptr<Responder> responder) {
  Result<json::Value> message = json::parse_value(message_json);
  const json::Value* cmd = message ? message->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) return responder->reject("invalid bridge message: no command name");
  const std::string& name = cmd->as_string();
  const json::Value* given_args = message->find("args");
  json::Value args = given_args ? *given_args : json::Value::from_object({});

  // The page's own calls carry the token of the bridge script; the origin is the
  // shown page's. Anything else (a frame of another origin) is foreign.
  const json::Value* token = message->find("token");
  const bool from_bridge_script = token && token->is_string() && token->as_string() == call_token_;
  const CallSource source{kMainLabel, from_bridge_script && page_is_local()};
  if (is_shell_operation(name)) {
    Status allowed = check_shell_operation(definition_.permissions, name, source);
    if (!allowed) return responder->reject(allowed.error());
    return run_shell_operation(name, args, std::move(responder));
  }
  Status allowed = check_own_command(definition_.permissions, name, source);
  if (!allowed) return responder->reject(allowed.error());
  if (!handler_(name, std::move(args), responder, app_, state_)) {
    responder->reject(command_not_found_text(name));
  }
}

void Bridge::run_shell_operation(const std::string& name, const json::Value& args,
                                 std::shared_ptr<Responder> responder) {
  auto answer = [&](Result<std::string> outcome) {
    outcome ? responder->resolve(std::move(outcome).value()) : responder->reject(outcome.error());
  };
  GtkWindow* gtk_window = window_.gtk();

  if (name == "app|name") return answer(as_json_string(definition_.product_name));
  if (name == "app|version") return answer(as_json_string(definition_.version));
  if (name == "app|identifier") return answer(as_json_string(definition_.identifier));
  if (name == "app|shell_version") {
    return answer(as_json_string("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version()) + "." +
                         std::to_string(webkit_get_micro_version())));
  }
  if (name == "app|bundle_type") return answer(std::string("null"));
  if (name == "app|supports_multiple_windows") return answer(std::string("false"));
  // This shell sends no application events, so listeners never fire.
  if (name == "app|register_listener" || name == "app|remove_listener") return answer(std::string("null"));

  if (name == "event|listen") {
    Result<std::string> event = event_name(name, args);
    if (!event) return answer(fail(event.error()));
    Result<std::uint64_t> id = handler_id(name, args, "handler");
    if (!id) return answer(fail(id.error()));
    subscriptions_[*event].insert(*id);
    return answer(std::to_string(*id));
  }
  if (name == "event|unlisten") {
    Result<std::string> event = event_name(name, args);
    if (!event) return answer(fail(event.error()));
    Result<std::uint64_t> id = handler_id(name, args, "eventId");
    if (!id) return answer(fail(id.error()));
    if (auto it = subscriptions_.find(*event); it != subscriptions_.end()) {
      it->second.erase(*id);
      if (it->second.empty()) subscriptions_.erase(it);
    }
    return answer(std::string("null"));
  }
  if (name == "event|emit" || name == "event|emit_to") {
    Result<std::string> event = event_name(name, args);
    if (!event) return answer(fail(event.error()));
    if (name == "event|emit_to") {
      Result<std::string> target = CommandArgs(name, args).string("target");
      if (!target) return answer(fail(target.error()));
      if (*target != kMainLabel) return answer(std::string("null"));  // no such window
    }
    const json::Value* payload = args.find("payload");
    emit(*event, payload ? payload->to_json() : "null");
    return answer(std::string("null"));
  }

  if (name == "window|get_all_windows") return answer(std::string("[\"main\"]"));
  if (name == "window|title") return answer(as_json_string(gtk_window ? gtk_window_get_title(gtk_window) : ""));
  if (name == "window|is_maximized") return answer(std::string(window_.is_maximized() ? "true" : "false"));
  if (name == "window|is_decorated") {
    return answer(std::string(gtk_window && gtk_window_get_decorated(gtk_window) ? "true" : "false"));
  }
  if (name == "window|is_resizable") {
    return answer(std::string(gtk_window && gtk_window_get_resizable(gtk_window) ? "true" : "false"));
  }
  if (name == "window|is_visible") {
    return answer(std::string(gtk_window && gtk_widget_get_visible(GTK_WIDGET(gtk_window)) ? "true" : "false"));
  }
  if (name == "window|inner_size" || name == "window|outer_size") {
    int w = 0, h = 0;
    if (gtk_window) gtk_window_get_size(gtk_window, &w, &h);
    return answer("{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}");
  }
  if (name == "window|toggle_maximize") {
    window_.toggle_maximize();
    return answer(std::string("null"));
  }

  if (name == "opener|open_url") {
    Result<std::string> url = CommandArgs(name, args).string("url");
    if (!url) return answer(fail(url.error()));
    if (!url_in_opener_scope(definition_.permissions, *url)) {
      return answer(fail("URL " + *url + " is outside the URL opener's scope"));
    }
    return open_with_system_async(*url, [responder](Status opened) {
      opened ? responder->resolve("null") : responder->reject(opened.error());
    });
  }

  answer(fail("Command " + name + " is granted but not offered by this shell"));
}

void Bridge::on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  if (!self->page_is_local()) return;
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  std::string_view request = text ? text : "";
  if (request == "start-drag") {
    self->window_.begin_move_drag();
  } else if (request == "toggle-maximize") {
    self->window_.toggle_maximize();
  }
  g_free(text);
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no subscriptions until it makes its own.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(data)->subscriptions_.clear();
}

void Bridge::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(events_mutex_);
  pending_events_.emplace_back(std::string(event), std::move(payload_json));
  if (flush_scheduled_) return;
  flush_scheduled_ = main_thread::post([this] { flush_events(); });
}

void Bridge::flush_events() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mutex_);
    batch.swap(pending_events_);
    flush_scheduled_ = false;
  }
  // One script delivers the whole batch, in order; events nobody listens to are dropped.
  std::string script = "window.__VELMORA_DELIVER__&&window.__VELMORA_DELIVER__([";
  bool any = false;
  for (auto& [event, payload] : batch) {
    if (!subscriptions_.contains(event)) continue;
    if (any) script += ',';
    script += '[';
    script += json::quote(event);
    script += ',';
    script += payload;
    script += ']';
    any = true;
  }
  if (!any) return;
  script += "]);";
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace launcher::shell
