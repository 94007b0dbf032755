#include "shell/file_chooser_focus.h"

#include <gtk/gtk.h>

namespace launcher::shell {
namespace {

// Emission hook of GtkWindow::set-focus, whose parameters are the window and
// the widget that is about to have the focus (null when the focus is unset).
gboolean realize_new_focus(GSignalInvocationHint*, guint n_params, const GValue* params, gpointer) {
  if (n_params < 2) return TRUE;
  auto* window = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  auto* focus = static_cast<GtkWidget*>(g_value_get_object(&params[1]));
  // Keys reach a window only once it is mapped; until then its widgets are
  // realized with it.
  if (GTK_IS_FILE_CHOOSER_DIALOG(window) && focus && gtk_widget_get_mapped(window) && !gtk_widget_get_realized(focus)) {
    gtk_widget_realize(focus);
  }
  return TRUE;  // stays installed
}

}  // namespace

void realize_file_chooser_focus() {
  static const bool installed = [] {
    // The signal is known once the window class exists.
    gpointer window_class = g_type_class_ref(GTK_TYPE_WINDOW);
    g_signal_add_emission_hook(g_signal_lookup("set-focus", GTK_TYPE_WINDOW), 0, realize_new_focus, nullptr, nullptr);
    g_type_class_unref(window_class);
    return true;
  }();
  (void)installed;
}

}  // namespace launcher::shell
