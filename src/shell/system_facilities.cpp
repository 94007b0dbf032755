/*
 * Opens URLs and folders with the desktop's default handler, and shows a native folder picker.
 * open_with_system_async classifies the text, turns a folder target into a file URI and launches
 * it through GIO, reporting the outcome through done. open_with_system and pick_folder post their
 * work to the main thread, and other threads then block on a promise until the answer arrives. On
 * the main thread neither of them waits; each returns as soon as its work is posted.
 */
#include "shell/system_facilities.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>

#include "shell/file_chooser_focus.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/url_target.h"

namespace launcher::shell {
namespace {

constexpr const char* kLoopEnded = "the window event loop has ended";

using Done = std::function<void(util::Status)>;

}  // namespace

void open_with_system_async(const std::string& text, std::function<void(util::Status)> done) {
  util::Result<UrlTarget> target = classify_url_target(text);
  // A classification failure calls done before this function returns.
  if (!target) return done(util::failure_of(target));

  std::string uri;
  if (const auto* folder = std::get_if<OpenInFileManager>(&*target)) {
    const GCharPtr folder_uri(g_filename_to_uri(folder->folder.c_str(), nullptr, nullptr));
    // The folder path could not be made into a file URI, so the request is refused with a message
    // naming the text.
    if (!folder_uri) return done(util::fail("拒绝打开: " + text + " 不是已存在的文件夹"));
    uri = folder_uri.get();
  } else {
    uri = std::get<OpenWithDefaultHandler>(*target).uri;
  }

  // The heap-allocated Done is passed as user data. The completion callback takes ownership of it,
  // calls it once and deletes it.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        const GErrorPtr failure(error);
        if (launched) {
          (*finish)(util::ok_status());
        } else {
          (*finish)(util::fail(failure ? failure->message : "failed to open"));
        }
      },
      new Done(std::move(done)));
}

util::Status open_with_system(const std::string& text) {
  // The promise is shared so that both the posted task and the waiting thread keep it alive.
  auto outcome = std::make_shared<std::promise<util::Status>>();
  std::future<util::Status> result = outcome->get_future();
  bool posted = main_thread::post([text, outcome] {
    open_with_system_async(text, [outcome](util::Status s) { outcome->set_value(std::move(s)); });
  });
  if (!posted) return util::fail(kLoopEnded);
  // The posted task runs on the main thread, so waiting for it here would block the very thread
  // that has to run it. The call returns success before the launch has even been tried.
  if (main_thread::is_current()) return util::ok_status();  // callers on the main thread use the async form
  try {
    return result.get();
  } catch (const std::future_error&) {
    return util::fail(kLoopEnded);
  }
}

std::optional<std::string> pick_folder() {
  using Picked = std::promise<std::optional<std::string>>;
  auto picked = std::make_shared<Picked>();
  std::future<std::optional<std::string>> answer = picked->get_future();
  bool posted = main_thread::post([picked] {
    realize_file_chooser_focus();  // typing into the location bar at once loses no key
    // No title of its own; an absent one would show the program's name instead.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    // This heap copy keeps the promise alive until the response handler runs and deletes it.
    auto* holder = new std::shared_ptr<Picked>(picked);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       const GObjectPtr<GtkNativeDialog> answered(d);  // our reference from its creation
                       std::unique_ptr<std::shared_ptr<Picked>> done(static_cast<std::shared_ptr<Picked>*>(data));
                       std::optional<std::string> folder;
                       // Any response other than accept, or a null filename, gives an empty
                       // optional.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (GCharPtr name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))}) folder = name.get();
                       }
                       (*done)->set_value(std::move(folder));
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
