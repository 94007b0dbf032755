// velmora-shell-test SCRIPT
//
// The launcher exactly as shipped, plus one script injected at document start
// after the bridge, and a test channel (window.webkit.messageHandlers.velmoraTest)
// that only this build has. Messages on that channel, each answered with a value:
//   {op: "print", text}            writes the text and a newline to standard output
//   {op: "exit", code}             ends the process at once with that code
//   {op: "clock"}                  the realtime clock in milliseconds (for timings)
//   {op: "window_state"}           {maximized, resizable, decorated, x, y, width, height}
//   {op: "emit_burst", event, count}  a worker thread emits count events {"n": i}
//   {op: "load_foreign", html, base}   shows html as a page of the origin of base (the shell's
//                                  navigation policy is switched off for the rest of the run)
//   {op: "answer_dialog", folder}  answers the open folder picker: chooses folder,
//                                  or cancels when folder is absent; false if none is open
//   {op: "picker_title"}           the titles that the open folder picker's X window
//                                  carries, {net_wm_name, wm_name}; null if none is open
//   {op: "getenv", name}           the environment variable's value, or null
//   {op: "screenshot", name}       saves the window as $VELMORA_TEST_ARTIFACTS/name.png
//                                  (nothing without that variable); true when saved
// Every context menu that the web view is about to show (after the shell's own
// changes) is printed as "context menu: " and the names of its items' actions.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "json/value.h"
#include "json/writer.h"
#include "shell/main_window.h"
#include "shell/startup.h"

namespace {

using launcher::command::AppHandle;
using launcher::shell::MainWindow;

struct TestChannel {
  WebKitWebView* view;
  MainWindow* window;
  std::shared_ptr<AppHandle> app;
};

std::string window_state(MainWindow& window) {
  GtkWindow* w = window.gtk();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  launcher::json::Writer out;
  out.begin_object()
      .key("maximized")
      .boolean(gtk_window_is_maximized(w))
      .key("resizable")
      .boolean(gtk_window_get_resizable(w))
      .key("decorated")
      .boolean(gtk_window_get_decorated(w))
      .key("x")
      .i64(x)
      .key("y")
      .i64(y)
      .key("width")
      .i64(width)
      .key("height")
      .i64(height)
      .end_object();
  return out.take();
}

// The folder picker, when one is open.
GtkWindow* open_picker() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* picker = nullptr;
  for (GList* l = toplevels; l && !picker; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data)) picker = GTK_WINDOW(l->data);
  }
  g_list_free(toplevels);
  return picker;
}

bool answer_dialog(const launcher::json::Value* folder) {
  GtkWindow* picker = open_picker();
  if (!picker) return false;
  GtkDialog* dialog = GTK_DIALOG(picker);
  if (folder && folder->is_string()) {
    // In folder mode the dialog answers its current folder when nothing is selected;
    // the folder loads asynchronously, so the answer comes a moment later.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder->as_string().c_str());
    g_timeout_add(
        300,
        [](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
          return G_SOURCE_REMOVE;
        },
        dialog);
  } else {
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  }
  return true;
}

// A text property of an X window as the window manager reads it ("" when unset).
std::string window_property(GdkWindow* window, const char* name, const char* type) {
  GdkAtom actual_type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::string value;
  if (gdk_property_get(window, gdk_atom_intern(name, FALSE), gdk_atom_intern(type, FALSE), 0, 4096, FALSE, &actual_type,
                       &format, &length, &data)) {
    value.assign(reinterpret_cast<const char*>(data), std::size_t(length));
    g_free(data);
  }
  return value;
}

std::string picker_title() {
  GtkWindow* picker = open_picker();
  GdkWindow* window = picker ? gtk_widget_get_window(GTK_WIDGET(picker)) : nullptr;
  if (!window) return "null";
  launcher::json::Writer out;
  out.begin_object()
      .key("net_wm_name")
      .string(window_property(window, "_NET_WM_NAME", "UTF8_STRING"))
      .key("wm_name")
      .string(window_property(window, "WM_NAME", "STRING"))
      .end_object();
  return out.take();
}

bool screenshot(MainWindow& window, const std::string& name) {
  const char* folder = std::getenv("VELMORA_TEST_ARTIFACTS");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk()));
  if (!folder || !gdk_window) return false;
  g_mkdir_with_parents(folder, 0755);
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window));
  if (!shot) return false;
  const std::string path = std::string(folder) + "/" + name + ".png";
  const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

gboolean print_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string line = "context menu:";
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      line += " |";
      continue;
    }
    GEnumValue* action = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    line += std::string(" ") + (action ? action->value_nick : "?");
  }
  g_type_class_unref(actions);
  std::cout << line << std::endl;
  return FALSE;
}

std::string handle(TestChannel& channel, const launcher::json::Value& message) {
  const launcher::json::Value* op = message.find("op");
  const std::string name = op && op->is_string() ? op->as_string() : "";
  if (name == "print") {
    const launcher::json::Value* text = message.find("text");
    std::cout << (text && text->is_string() ? text->as_string() : "") << std::endl;
    return "null";
  }
  if (name == "exit") {
    const launcher::json::Value* code = message.find("code");
    std::cout.flush();
    _exit(code && code->is_u64() ? int(code->as_u64()) : 0);
  }
  if (name == "clock") {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration<double, std::milli>(now).count());
  }
  if (name == "window_state") return window_state(*channel.window);
  if (name == "emit_burst") {
    const launcher::json::Value* event = message.find("event");
    const launcher::json::Value* count = message.find("count");
    std::string event_name = event && event->is_string() ? event->as_string() : "test://burst";
    std::uint64_t n = count && count->is_u64() ? count->as_u64() : 0;
    std::thread([app = channel.app, event_name, n] {
      for (std::uint64_t i = 0; i < n; ++i) {
        (void)app->emit(event_name, "{\"n\":" + std::to_string(i) +
                                        ",\"percent\":" + std::to_string(double(i) * 100.0 / double(n)) + "}");
      }
    }).detach();
    return "null";
  }
  if (name == "load_foreign") {
    const launcher::json::Value* html = message.find("html");
    const launcher::json::Value* base = message.find("base");
    if (html && html->is_string() && base && base->is_string()) {
      // The shell keeps its web view on its own origin; the test sets that
      // guard aside to see what a foreign page could do if it ever got there.
      const guint decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
      while (gulong handler =
                 g_signal_handler_find(channel.view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                       decide_policy, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(channel.view, handler);
      }
      webkit_web_view_load_html(channel.view, html->as_string().c_str(), base->as_string().c_str());
    }
    return "null";
  }
  if (name == "answer_dialog") return answer_dialog(message.find("folder")) ? "true" : "false";
  if (name == "picker_title") return picker_title();
  if (name == "getenv") {
    const launcher::json::Value* variable = message.find("name");
    const char* value = variable && variable->is_string() ? std::getenv(variable->as_string().c_str()) : nullptr;
    return value ? launcher::json::Writer().string(value).take() : "null";
  }
  if (name == "screenshot") {
    const launcher::json::Value* shot = message.find("name");
    return shot && shot->is_string() && screenshot(*channel.window, shot->as_string()) ? "true" : "false";
  }
  return "null";
}

gboolean on_test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  gchar* text = jsc_value_to_json(value, 0);
  auto message = launcher::json::parse_value(text ? text : "null");
  g_free(text);
  std::string answer = message ? handle(*static_cast<TestChannel*>(data), *message) : "null";
  JSCValue* result = jsc_value_new_from_json(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream script;
  script << in.rdbuf();

  launcher::shell::ShellExtras extras;
  extras.extra_script = script.str();
  extras.on_window_created = [](WebKitWebView* view, MainWindow& window, std::shared_ptr<AppHandle> app) {
    auto* channel = new TestChannel{view, &window, std::move(app)};
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-with-reply-received::velmoraTest", G_CALLBACK(on_test_message), channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoraTest", nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(print_context_menu), nullptr);
  };
  launcher::shell::run(std::move(extras));
}
