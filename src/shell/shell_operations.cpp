/*
 * Implements the operations this shell answers itself as a fixed table of name and body pairs,
 * found by exact name through find_shell_operation. Each body reads its arguments from the
 * ShellCall and answers through ShellCall::answer, which resolves or rejects the responder. The
 * event operations edit the page's subscription map or forward a payload to the bridge. The window
 * queries read the GTK window and fall back to false, an empty title or a zero size once it is
 * gone. Only opener|open_url answers later, from the system opener's callback.
 */
#include "shell/shell_operations.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "app/command_args.h"
#include "json/writer.h"
#include "shell/bridge.h"
#include "shell/main_window.h"
#include "shell/system_facilities.h"
#include "shell/window_permissions.h"

namespace launcher::shell {
namespace {

std::string json_null() { return json::Writer().null().take(); }
std::string json_bool(bool value) { return json::Writer().boolean(value).take(); }

// Accepts non-empty names made only of letters, digits and - / : _; for example
// "download:progress" passes, while "a b" and "" fail. The unsigned char loop variable keeps
// std::isalnum defined for bytes above 127.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

// A missing key or a value that is not an unsigned 64-bit integer fails with a message naming both
// the key and the command, for example "invalid args `handler` for command `event|listen`: ...".
util::Result<std::uint64_t> handler_id(std::string_view command, const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (v == nullptr)
    return util::fail(prefix + "command " + std::string(command) + " missing required key " + std::string(key));
  if (!v->is_u64()) return util::fail(prefix + "invalid type: " + v->describe() + ", expected u64");
  return v->as_u64();
}

// The string check from CommandArgs runs first, so a missing or non-string event reports its own
// error before the character check.
util::Result<std::string> event_name(std::string_view command, const json::Value& args) {
  util::Result<std::string> name = app::CommandArgs(command, args).string("event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return util::fail("invalid args `event` for command `" + std::string(command) +
                      "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

std::string shell_version() {
  return json::quote("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                     std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()));
}

// The ids are kept in a set, so listening twice with the same id leaves a single entry; the answer
// echoes that id.
void listen(ShellCall& c) {
  util::Result<std::string> event = event_name(c.name, c.args);
  if (!event) return c.answer(util::failure_of(event));
  util::Result<std::uint64_t> id = handler_id(c.name, c.args, "handler");
  if (!id) return c.answer(util::failure_of(id));
  c.subscriptions[*event].insert(*id);
  c.answer(json::Writer().u64(*id).take());
}

// Removing an unknown event or id still answers null. An event whose last id goes is erased, so
// the map keeps only events that have listeners.
void unlisten(ShellCall& c) {
  util::Result<std::string> event = event_name(c.name, c.args);
  if (!event) return c.answer(util::failure_of(event));
  util::Result<std::uint64_t> id = handler_id(c.name, c.args, "eventId");
  if (!id) return c.answer(util::failure_of(id));
  if (auto it = c.subscriptions.find(*event); it != c.subscriptions.end()) {
    it->second.erase(*id);
    if (it->second.empty()) c.subscriptions.erase(it);
  }
  c.answer(json_null());
}

// emit goes to every window; emit_to names one, and only "main" exists.
void emit_event(ShellCall& c, bool to_target) {
  util::Result<std::string> event = event_name(c.name, c.args);
  if (!event) return c.answer(util::failure_of(event));
  if (to_target) {
    util::Result<std::string> target = app::CommandArgs(c.name, c.args).string("target");
    if (!target) return c.answer(util::failure_of(target));
    // A target other than "main" is answered with null and nothing is emitted.
    if (*target != kMainLabel) return c.answer(json_null());  // no such window
  }
  const json::Value* payload = c.args.find("payload");
  // A missing payload is sent as JSON null; a present one is written out again as JSON text.
  c.bridge.emit(*event, payload ? payload->to_json() : json_null());
  c.answer(json_null());
}

// A flag of the GTK window; false once the window is gone.
template <class Read>
std::string window_flag(const ShellCall& c, Read read) {
  GtkWindow* window = c.window.gtk();
  // When the window is gone, the && stops before read is called, so the flag is false.
  return json_bool(window && read(window));
}

std::string window_size(const ShellCall& c) {
  int width = 0, height = 0;
  // Without a window both sizes stay 0. inner_size and outer_size both use this, so they always
  // report the same numbers.
  if (GtkWindow* window = c.window.gtk()) gtk_window_get_size(window, &width, &height);
  return json::Writer().begin_object().key("width").i64(width).key("height").i64(height).end_object().take();
}

void open_url(ShellCall& c) {
  util::Result<std::string> url = app::CommandArgs(c.name, c.args).string("url");
  if (!url) return c.answer(util::failure_of(url));
  // The scope check happens before anything is launched; a refused URL is rejected at once.
  if (!url_in_opener_scope(c.definition.permissions, *url)) {
    return c.answer(util::fail("URL " + *url + " is outside the URL opener's scope"));
  }
  // The responder is copied into the callback and answered when the opener finishes. A URL that
  // cannot be classified is answered immediately, from inside open_with_system_async.
  open_with_system_async(*url, [responder = c.responder](const util::Status& opened) {
    opened ? responder->resolve(json_null()) : responder->reject(opened.error());
  });
}

// The count must match the entries, which are 22 now. Extra entries do not compile, and a count
// above the entries would add members with an empty name and a null body.
const std::array<ShellOperation, 22> kShellOperations = {{
    {"app|name", [](ShellCall& c) { c.answer(json::quote(c.definition.product_name)); }},
    {"app|version", [](ShellCall& c) { c.answer(json::quote(c.definition.version)); }},
    {"app|identifier", [](ShellCall& c) { c.answer(json::quote(c.definition.identifier)); }},
    {"app|shell_version", [](ShellCall& c) { c.answer(shell_version()); }},
    {"app|bundle_type", [](ShellCall& c) { c.answer(json_null()); }},
    {"app|supports_multiple_windows", [](ShellCall& c) { c.answer(json_bool(false)); }},
    // This shell sends no application events, so listeners never fire.
    {"app|register_listener", [](ShellCall& c) { c.answer(json_null()); }},
    {"app|remove_listener", [](ShellCall& c) { c.answer(json_null()); }},

    {"event|listen", listen},
    {"event|unlisten", unlisten},
    {"event|emit", [](ShellCall& c) { emit_event(c, /*to_target=*/false); }},
    {"event|emit_to", [](ShellCall& c) { emit_event(c, /*to_target=*/true); }},

    {"window|get_all_windows",
     [](ShellCall& c) { c.answer(json::Writer().begin_array().string(kMainLabel).end_array().take()); }},
    {"window|title",
     [](ShellCall& c) {
       GtkWindow* window = c.window.gtk();
       // With no window, the title is the empty string.
       c.answer(json::quote(window ? gtk_window_get_title(window) : ""));
     }},
    {"window|is_maximized", [](ShellCall& c) { c.answer(json_bool(c.window.is_maximized())); }},
    {"window|is_decorated", [](ShellCall& c) { c.answer(window_flag(c, gtk_window_get_decorated)); }},
    {"window|is_resizable", [](ShellCall& c) { c.answer(window_flag(c, gtk_window_get_resizable)); }},
    {"window|is_visible",
     [](ShellCall& c) {
       c.answer(window_flag(c, [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }));
     }},
    {"window|inner_size", [](ShellCall& c) { c.answer(window_size(c)); }},
    {"window|outer_size", [](ShellCall& c) { c.answer(window_size(c)); }},
    {"window|toggle_maximize",
     [](ShellCall& c) {
       // The answer is null as soon as the toggle is requested; it does not wait for the window
       // manager.
       c.window.toggle_maximize();
       c.answer(json_null());
     }},

    {"opener|open_url", open_url},
}};

}  // namespace

// A success resolves with the JSON text; a failure rejects with its message.
void ShellCall::answer(util::Result<std::string> outcome) const {
  outcome ? responder->resolve(std::move(outcome).value()) : responder->reject(outcome.error());
}

const ShellOperation* find_shell_operation(std::string_view name) {
  // Exact bytes, as the grant was checked.
  auto it = std::ranges::find(kShellOperations, name, &ShellOperation::name);
  // This is a linear search over the 22 names, comparing bytes without changing case.
  return it == kShellOperations.end() ? nullptr : &*it;
}

}  // namespace launcher::shell
