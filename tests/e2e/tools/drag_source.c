/* A test tool: a small window at the given position that offers the given files as a
 * drag source (text/uri-list), so an end-to-end test can drop them on the application
 * with xdotool.  drag_source <x> <y> <file>... */
#include <gtk/gtk.h>
#include <stdlib.h>

static gchar **uris;

static void on_get(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint time, gpointer u) {
  (void)w; (void)c; (void)info; (void)time; (void)u;
  gtk_selection_data_set_uris(data, uris);
}

/* Each step is a line on standard output, flushed, so a test waits on the step itself. */
static void say(const char *line) {
  g_print("%s\n", line);
  fflush(stdout);
}

/* The target answers each move with the action it would take; a release before its first
 * answer drops nothing. */
static void on_action(GdkDragContext *c, GdkDragAction action, gpointer u) {
  static gboolean told;
  (void)c; (void)u;
  if (action && !told) {
    told = TRUE;
    say("drag accepted");
  }
}

static void on_begin(GtkWidget *w, GdkDragContext *c, gpointer u) {
  (void)w; (void)u;
  g_signal_connect(c, "action-changed", G_CALLBACK(on_action), NULL);
  say("drag began");
}

static gboolean on_failed(GtkWidget *w, GdkDragContext *c, GtkDragResult result, gpointer u) {
  (void)w; (void)c; (void)result; (void)u;
  say("drag failed");
  return FALSE;
}

static void on_end(GtkWidget *w, GdkDragContext *c, gpointer u) {
  (void)w; (void)c; (void)u;
  say("drag ended");
}

/* Ready once the window is mapped, where the window manager put it: a press before that
 * would land on whatever lies below. */
static gboolean on_map(GtkWidget *w, GdkEvent *e, gpointer u) {
  (void)w; (void)e; (void)u;
  say("ready");
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  uris = g_new0(gchar *, (gsize)argc - 2);
  for (int i = 3; i < argc; i++) {
    GFile *f = g_file_new_for_commandline_arg(argv[i]);
    uris[i - 3] = g_file_get_uri(f);
    g_object_unref(f);
  }
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(win), 200, 200);
  gtk_window_move(GTK_WINDOW(win), atoi(argv[1]), atoi(argv[2]));
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target = {(gchar *)"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
