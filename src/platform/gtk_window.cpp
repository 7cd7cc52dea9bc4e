#include "platform/gtk_window.hpp"

#include <memory>

#include "platform/text_rules.hpp"

namespace velnor::platform {

void GtkWin::snapshot(std::function<void(std::optional<Image>, std::string)> done) {
  using Done = std::function<void(std::optional<Image>, std::string)>;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string why = error ? error->message : "the web view gave no image";
          if (error) g_error_free(error);
          (*finish)(std::nullopt, why);
          return;
        }
        // Redraw into a plain image surface: the snapshot may be of another kind.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_t* probe = cairo_create(surface);
        cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
        cairo_destroy(probe);
        int w = static_cast<int>(x2 - x1);
        int h = static_cast<int>(y2 - y1);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, surface, -x1, -y1);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        Image out;
        out.width = static_cast<std::uint32_t>(w);
        out.height = static_cast<std::uint32_t>(h);
        out.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(image));
        const unsigned char* data_ptr = cairo_image_surface_get_data(image);
        if (data_ptr && w > 0 && h > 0) {
          out.pixels.assign(reinterpret_cast<const char*>(data_ptr), out.stride * out.height);
        }
        cairo_surface_destroy(image);
        cairo_surface_destroy(surface);
        if (out.pixels.empty()) {
          (*finish)(std::nullopt, "the window has no size");
          return;
        }
        (*finish)(std::move(out), {});
      },
      new Done(std::move(done)));
}

void GtkWin::request_close() {
  evaluate(event_script("velnor://close-requested", "null"));
}

}  // namespace velnor::platform
