/* A test tool: owns the desktop's clipboard as browsers and word processors do, offering
 * the HTML and the plain text of two files (text/html, and text/plain with the X text
 * names) and serving every reader, however many ask at once, until it is killed.
 * clipboard_owner <html file> <text file> */
#include <gtk/gtk.h>

static gchar *html, *text;
static gsize html_length, text_length;

enum { HTML, TEXT };

static void on_get(GtkClipboard *c, GtkSelectionData *data, guint info, gpointer u) {
  (void)c; (void)u;
  if (info == HTML) gtk_selection_data_set(data, gdk_atom_intern_static_string("text/html"), 8, (const guchar *)html, (gint)html_length);
  else gtk_selection_data_set_text(data, text, (gint)text_length);
}

static void on_clear(GtkClipboard *c, gpointer u) {
  (void)c; (void)u;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  if (!g_file_get_contents(argv[1], &html, &html_length, NULL) || !g_file_get_contents(argv[2], &text, &text_length, NULL)) return 3;
  GtkTargetEntry targets[] = {
      {(gchar *)"text/html", 0, HTML},   {(gchar *)"UTF8_STRING", 0, TEXT}, {(gchar *)"text/plain;charset=utf-8", 0, TEXT},
      {(gchar *)"text/plain", 0, TEXT},  {(gchar *)"STRING", 0, TEXT},      {(gchar *)"TEXT", 0, TEXT},
  };
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), on_get, on_clear, NULL)) return 4;
  /* Ready once the clipboard is ours: a test waits on this line. */
  g_print("owning\n");
  fflush(stdout);
  gtk_main();
  return 0;
}
