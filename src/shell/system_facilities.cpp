#include "shell/system_facilities.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>

#include "shell/main_thread.h"
#include "shell/url_target.h"

namespace launcher::shell {
namespace {

constexpr const char* kLoopEnded = "the window event loop has ended";

using Done = std::function<void(Status)>;

}  // namespace

void open_with_system_async(const std::string& text, std::function<void(Status)> done) {
  Result<UrlTarget> target = classify_url_target(text);
  if (!target) return done(fail(target.error()));

  std::string uri;
  if (const auto* folder = std::get_if<OpenInFileManager>(&*target)) {
    gchar* folder_uri = g_filename_to_uri(folder->folder.c_str(), nullptr, nullptr);
    if (!folder_uri) return done(fail("拒绝打开: " + text + " 不是已存在的文件夹"));
    uri = folder_uri;
    g_free(folder_uri);
  } else {
    uri = std::get<OpenWithDefaultHandler>(*target).uri;
  }

  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*finish)(ok_status());
        } else {
          (*finish)(fail(error ? error->message : "failed to open"));
          g_clear_error(&error);
        }
      },
      new Done(std::move(done)));
}

Status open_with_system(const std::string& text) {
  auto outcome = std::make_shared<std::promise<Status>>();
  std::future<Status> result = outcome->get_future();
  bool posted = main_thread::post(
      [text, outcome] { open_with_system_async(text, [outcome](Status s) { outcome->set_value(std::move(s)); }); });
  if (!posted) return fail(kLoopEnded);
  if (main_thread::is_current()) return ok_status();  // callers on the main thread use the async form
  try {
    return result.get();
  } catch (const std::future_error&) {
    return fail(kLoopEnded);
  }
}

std::optional<std::string> pick_folder() {
  using Picked = std::promise<std::optional<std::string>>;
  auto picked = std::make_shared<Picked>();
  std::future<std::optional<std::string>> answer = picked->get_future();
  bool posted = main_thread::post([picked] {
    // No title of its own; an absent one would show the program's name instead.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    auto* holder = new std::shared_ptr<Picked>(picked);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       std::unique_ptr<std::shared_ptr<Picked>> done(static_cast<std::shared_ptr<Picked>*>(data));
                       std::optional<std::string> folder;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           folder = name;
                           g_free(name);
                         }
                       }
                       (*done)->set_value(std::move(folder));
                       g_object_unref(d);
                     }),
                     holder);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (!posted || main_thread::is_current()) return std::nullopt;  // never wait on the main thread itself
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace launcher::shell
