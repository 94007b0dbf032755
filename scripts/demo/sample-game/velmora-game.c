/* The demonstration game: one window that says which version it is.
 * Built by scripts/demo/make-game.sh with -DGAME_VERSION="x.y.z". */
#include <gtk/gtk.h>

#ifndef GAME_VERSION
/* This default applies only when the build passes no -DGAME_VERSION; the title, the label and the
   printed line all splice the version in by string-literal concatenation, so it must stay a string
   literal. */
#define GAME_VERSION "0.0.0"
#endif

/* Returning G_SOURCE_REMOVE makes the timer fire once; closing the window lets g_application_run
   return when no window remains. */
static gboolean close_after_timeout(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

static void activate(GtkApplication* app, gpointer unused) {
  (void)unused;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Velmora Demo Game " GAME_VERSION);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 240);

  GtkWidget* label = gtk_label_new(NULL);
  gtk_label_set_markup(GTK_LABEL(label),
                       "<span size='xx-large' weight='bold'>Velmora Demo Game</span>\n\n"
                       "<span size='x-large'>Version " GAME_VERSION "</span>");
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);

  /* Tests and unattended demonstrations ask the game to end by itself. */
  const char* seconds = g_getenv("VELMORA_DEMO_GAME_SECONDS");
  /* An unset or empty variable leaves the window open; text that does not parse as a number gives
     0, so the window closes at the first tick. For example, "3" closes it after about three
     seconds. */
  if (seconds && *seconds)
    g_timeout_add_seconds((guint)g_ascii_strtoull(seconds, NULL, 10), close_after_timeout, window);
}

int main(int argc, char** argv) {
  g_print("Velmora Demo Game %s\n", GAME_VERSION);
  /* With no application id and G_APPLICATION_NON_UNIQUE, every start runs its own instance. */
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
