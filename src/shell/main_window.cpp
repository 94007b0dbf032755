#include "shell/main_window.h"

namespace launcher::shell {

MainWindow::MainWindow(const WindowDefinition& definition, const BorrowedImage& icon, GtkWidget* content)
    : definition_(definition) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, definition.title.c_str());
  gtk_window_set_decorated(window_, definition.decorations);
  gtk_window_set_resizable(window_, definition.resizable);
  if (definition.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The size goes on the content: the window then wraps it exactly, with no frame.
  gtk_widget_set_size_request(content, int(definition.width), int(definition.height));
  gtk_container_add(GTK_CONTAINER(window_), content);

  // The icon's pixels are lent, not copied: they are constant for the process's life.
  icon_.reset(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                       int(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(window_, icon_.get());

  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_release), this);
  if (definition.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (definition.focus) gtk_window_present(window_);
}

bool MainWindow::is_maximized() const {
  if (!window_) return false;
  if (pending_maximized_) return *pending_maximized_;
  return gtk_window_is_maximized(window_);
}

void MainWindow::maximize() {
  if (!window_) return;
  pending_maximized_ = true;
  // Window managers ignore maximise on a window that is not resizable. GTK hands
  // the new size hints to the window manager while it lays out the next frame, so
  // the window is made resizable now and maximised once that frame is painted.
  gtk_window_set_resizable(window_, TRUE);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
  if (!clock) return gtk_window_maximize(window_);
  auto* handler = new gulong(0);
  *handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
        auto* self = static_cast<MainWindow*>(g_object_get_data(G_OBJECT(c), "velmora-window"));
        auto* id = static_cast<gulong*>(data);
        g_signal_handler_disconnect(c, *id);
        if (self && self->window_ && self->pending_maximized_ == true) gtk_window_maximize(self->window_);
      }),
      handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, GConnectFlags(0));
  g_object_set_data(G_OBJECT(clock), "velmora-window", this);
  gtk_widget_queue_resize(GTK_WIDGET(window_));
}

void MainWindow::unmaximize() {
  if (!window_) return;
  pending_maximized_ = false;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);  // the state event restores the fixed size
  } else {
    restore_fixed_size(/*recentre=*/true);
  }
}

void MainWindow::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }

void MainWindow::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void MainWindow::close() {
  if (window_) gtk_window_close(window_);
}

void MainWindow::restore_fixed_size(bool recentre) {
  gtk_window_set_resizable(window_, definition_.resizable);
  gtk_window_resize(window_, int(definition_.width), int(definition_.height));
  if (!recentre || !definition_.center) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window_, area.x + (area.width - int(definition_.width)) / 2,
                  area.y + (area.height - int(definition_.height)) / 2);
}

void MainWindow::begin_move_drag() {
  if (!window_ || !held_press_) return;
  const GdkEventButton& press = held_press_->button;
  gtk_window_begin_move_drag(window_, int(press.button), int(press.x_root), int(press.y_root), press.time);
}

gboolean MainWindow::on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
  const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  // Centred again only after our own restore: when the window manager restores
  // the window itself (a drag away from the maximised state), it places it.
  const bool requested = self->pending_maximized_ == maximized;
  if (requested) self->pending_maximized_.reset();
  if (!maximized) self->restore_fixed_size(/*recentre=*/requested);
  return FALSE;
}

gboolean MainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    self->held_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  return FALSE;  // the page gets the press as usual
}

gboolean MainWindow::on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) self->held_press_.reset();
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  self->held_press_.reset();
  gtk_main_quit();  // the last (and only) window is gone
}

}  // namespace launcher::shell
