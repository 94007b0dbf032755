// drag-source URI X Y
//
// Another program for the window tests: a small undecorated window at X,Y that
// offers URI (text/uri-list and text/plain) when it is dragged from, as a file
// manager offers a file. It prints "drag refused: REASON" when no window took
// the drop, then "drag ended"; it ends by itself after 60 s.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* offered_uri = nullptr;

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    const gchar* uris[] = {offered_uri, nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  } else {
    gtk_selection_data_set_text(data, offered_uri, -1);
  }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  std::printf("drag refused: %s\n", result == GTK_DRAG_RESULT_NO_TARGET ? "no target" : "other");
  std::fflush(stdout);
  return FALSE;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag ended\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URI X Y\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  offered_uri = argv[1];

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}, {const_cast<gchar*>("text/plain"), 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_data), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
}
