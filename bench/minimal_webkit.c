/* The reference for bench/shell_bench.sh: the smallest WebKitGTK program that
 * does what the launcher's shell does for the benchmark. One 1000 x 625 window,
 * a page served through a custom scheme, a script injected at document start,
 * a message channel with replies, and events from a worker thread, each posted
 * with g_idle_add and delivered with its own webkit_web_view_evaluate_javascript
 * call.
 *
 * Usage: minimal-webkit SCRIPT [PAGE_DIR]
 *   SCRIPT    the same benchmark script the launcher runs
 *   PAGE_DIR  a folder of built page files to serve (the page the launcher
 *             embeds), so both programs load the same page; without it, a
 *             two-line page from memory
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;
static const char* page_dir;

static const char page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>minimal</title>"
    "<script type=\"module\" src=\"/app.js\"></script></head><body><div id=\"app\"></div></body></html>";
static const char app_js[] = "document.getElementById('app').textContent = 'minimal';";

/* The page-side API the benchmark script and the page use: listen(), and
 * invoke() that answers every command with an error, as the launcher does when
 * the game's configuration cannot be fetched. */
static const char shim[] =
    "(() => { const listeners = new Map();"
    "window.__MINIMAL_DELIVER__ = (event, payload) => { const hs = listeners.get(event);"
    "  if (hs) for (const h of hs) h({ event, payload }); };"
    "const invoke = (cmd) => Promise.reject('no command ' + cmd + ' in the minimal program');"
    "window.__VELMORA__ = { invoke, listen(event, h) { if (!listeners.has(event)) listeners.set(event, []);"
    "  listeners.get(event).push(h); return Promise.resolve(() => {}); },"
    "  app: { getVersion: () => invoke('app|version'), getName: () => invoke('app|name'),"
    "         getIdentifier: () => invoke('app|identifier') },"
    "  defaultInstallDir: '/tmp/games', dragRegionAttribute: 'data-drag-region' }; })();";

static const char* content_type(const char* path) {
  static const char* const types[][2] = {{".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
                                         {".svg", "image/svg+xml"}, {".png", "image/png"},      {".jpg", "image/jpeg"}};
  for (size_t i = 0; i < G_N_ELEMENTS(types); ++i)
    if (g_str_has_suffix(path, types[i][0])) return types[i][1];
  return "application/octet-stream";
}

/* A file of the page folder, or its index.html for any path that names none. */
static void serve_from_folder(WebKitURISchemeRequest* request, const char* path) {
  char* file = g_build_filename(page_dir, path, NULL);
  char* body = NULL;
  gsize size = 0;
  if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    g_free(file);
    file = g_build_filename(page_dir, "index.html", NULL);
  }
  if (!g_file_get_contents(file, &body, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(file));
    g_object_unref(stream);
  }
  g_free(file);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (page_dir) return serve_from_folder(request, path);
  gboolean js = g_str_has_suffix(path, ".js");
  const char* body = js ? app_js : page;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(body), js ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

struct event {
  char* script;
};

static gboolean deliver(gpointer data) {
  char* script = data;
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  return G_SOURCE_REMOVE;
}

static gpointer burst(gpointer data) {
  long n = GPOINTER_TO_SIZE(data);
  for (long i = 0; i < n; ++i) {
    char* script = g_strdup_printf("window.__MINIMAL_DELIVER__('download://progress', {\"n\":%ld,\"percent\":%f})", i,
                                   i * 100.0 / n);
    g_idle_add(deliver, script);
  }
  return NULL;
}

static gboolean on_message(WebKitUserContentManager* m, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)m;
  (void)data;
  JSCValue* op_value = jsc_value_object_get_property(value, "op");
  char* op = jsc_value_to_string(op_value);
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = jsc_value_new_null(context);
  if (strcmp(op, "print") == 0) {
    JSCValue* text = jsc_value_object_get_property(value, "text");
    char* s = jsc_value_to_string(text);
    printf("%s\n", s);
    fflush(stdout);
    g_free(s);
    g_object_unref(text);
  } else if (strcmp(op, "exit") == 0) {
    fflush(stdout);
    _exit(0);
  } else if (strcmp(op, "emit_burst") == 0) {
    JSCValue* count = jsc_value_object_get_property(value, "count");
    g_thread_unref(g_thread_new("burst", burst, GSIZE_TO_POINTER((gsize)jsc_value_to_int32(count))));
    g_object_unref(count);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(op);
  g_object_unref(op_value);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2 && argc != 3) return 2;
  page_dir = argc == 3 ? argv[2] : NULL;
  gchar* script = NULL;
  if (!g_file_get_contents(argv[1], &script, NULL, NULL)) return 2;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* scripts[] = {shim, script};
  for (int i = 0; i < 2; ++i) {
    WebKitUserScript* s = webkit_user_script_new(scripts[i], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  }
  g_signal_connect(content, "script-message-with-reply-received::velmoraTest", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoraTest", NULL);

  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 625);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_main();
  return 0;
}
