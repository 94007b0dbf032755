#pragma once
// GTK 3 (up to 3.24.49, the last 3.24 release read) can give the keyboard focus
// of a file chooser dialog to a widget that is not realized yet. From the
// Recent view, a "/" or "~" typed into the file list, or Ctrl+L, makes
// GtkFileChooserWidget create its location bar anew, start revealing the header
// that holds it and move the focus there: the bar is realized only on the
// header's first animation frame. A key that arrives before then (the release of
// the very key that asked for the bar, or the next key typed at once) goes to
// the focus widget through gtk_window_propagate_key_event, whose
// gtk_widget_event refuses it: "Gtk-CRITICAL … WIDGET_REALIZED_FOR_EVENT", and
// the typed character is lost.

namespace launcher::shell {

// From the first call on, every file chooser dialog of the process realizes a
// widget as it gives it the focus, so the widget takes keys at once (as GTK's
// own search entry realizes itself before it is handed a key). Main thread.
void realize_file_chooser_focus();

}  // namespace launcher::shell
