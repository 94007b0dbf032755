#pragma once
// The window `main` on the GTK main thread: creation from its definition, the
// maximise and restore dance of a window that is not resizable, and the move drag
// started from the page's drag region. Every method runs on the main thread.

#include <gtk/gtk.h>

#include <optional>

#include "shell/app_definition.h"
#include "shell/gobject_ptr.h"

namespace launcher::shell {

class MainWindow {
 public:
  MainWindow(const WindowDefinition& definition, const BorrowedImage& icon, GtkWidget* content);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return window_; }

  // The intended state: a maximise or restore still on its way to the window
  // manager counts as done, so two toggles in a row always cancel out.
  bool is_maximized() const;
  void maximize();
  void unmaximize();
  void minimize();
  void close();  // as if the user closed it
  void toggle_maximize();

  // Starts a move drag from the primary-button press that is still held on the
  // content; does nothing when there is none.
  void begin_move_drag();

 private:
  static gboolean on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  void restore_fixed_size(bool recentre);

  const WindowDefinition& definition_;
  GtkWindow* window_ = nullptr;
  GObjectPtr<GdkPixbuf> icon_;
  std::optional<bool> pending_maximized_;
  GdkEventPtr held_press_;
};

}  // namespace launcher::shell
