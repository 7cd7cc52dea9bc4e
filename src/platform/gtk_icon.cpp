/*
 * Names the program's window class and gives a window its icon. An icon the theme knows by name
 * wins; otherwise the PNG bytes are decoded, once for the whole process, and set directly.
 */
#include "platform/gtk_icon.hpp"

#include <cstdio>

namespace velnor::platform {

namespace {

// The picture decoded once; null when the bytes are not an image GdkPixbuf reads.
GdkPixbuf* decoded(std::string_view png) {
  // The initializer runs on the first call only, so the bytes passed then settle the result for
  // later calls, a null included.
  static GdkPixbuf* pixbuf = [png]() -> GdkPixbuf* {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    GdkPixbuf* out = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      out = gdk_pixbuf_loader_get_pixbuf(loader);
      // The loader owns its picture: without this reference, releasing the loader below would free
      // it.
      if (out) g_object_ref(out);
    } else {
      std::fprintf(stderr, "velnor: the window's icon could not be read: %s\n", error ? error->message : "?");
      if (error) g_error_free(error);
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return out;
  }();
  return pixbuf;
}

}  // namespace

void set_window_class(const std::string& identifier) { gdk_set_program_class(identifier.c_str()); }

void set_window_icon(GtkWindow* window, const std::string& name, std::string_view png) {
  if (!name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_icon_name(window, name.c_str());
    return;
  }
  if (GdkPixbuf* pixbuf = decoded(png)) gtk_window_set_icon(window, pixbuf);
}

}  // namespace velnor::platform
