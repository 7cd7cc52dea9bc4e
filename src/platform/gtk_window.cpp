#include "platform/gtk_window.hpp"

#include <cstdio>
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

namespace {

// One close request waiting for the page: the window (a reference held while waiting)
// and the timer that closes it when the page never answers.
struct CloseWait {
  explicit CloseWait(GtkWidget* w) : window(GTK_WIDGET(g_object_ref(w))) {}
  ~CloseWait() { g_object_unref(window); }
  CloseWait(const CloseWait&) = delete;
  CloseWait& operator=(const CloseWait&) = delete;

  // Closes the window unless the wait is settled already.
  void close_unanswered(const char* why) {
    if (settled) return;
    settled = true;
    std::fprintf(stderr, "the page %s; the window closes\n", why);
    gtk_widget_destroy(window);
  }

  GtkWidget* window;
  guint timer = 0;
  bool settled = false;
};
using CloseWaitRef = std::shared_ptr<CloseWait>;

}  // namespace

void GtkWin::request_close() {
  // A page whose process has ended hears nothing: the window closes at once.
  if (page_gone_) {
    std::fprintf(stderr, "the page has ended; the window closes\n");
    destroy();
    return;
  }
  // The page decides once it has heard the request. One that cannot run the event
  // (its process stuck or gone) is not waited for longer than a few seconds.
  auto wait = std::make_shared<CloseWait>(window_);
  wait->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseAnswerMs,
      [](gpointer data) -> gboolean {
        auto& w = *static_cast<CloseWaitRef*>(data);
        w->timer = 0;
        w->close_unanswered("did not answer the close request");
        return G_SOURCE_REMOVE;
      },
      new CloseWaitRef(wait), [](gpointer data) { delete static_cast<CloseWaitRef*>(data); });
  // The script answers whether the page had its bridge to hear it: a page still loading
  // (loaded again after its process ended, say) has none, and nothing of it holds the window.
  const std::string script = "(" + event_script("velnor://close-requested", "null") + ",!!window.__VELNOR_EMIT__)";
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseWaitRef> w(static_cast<CloseWaitRef*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool unheard = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        CloseWait& pending = **w;
        if (pending.timer != 0) {
          g_source_remove(pending.timer);
          pending.timer = 0;
        }
        if (error || unheard) {
          if (error) g_error_free(error);
          pending.close_unanswered("could not hear the close request");
          return;
        }
        pending.settled = true;  // heard: the page keeps or closes the window itself
      },
      new CloseWaitRef(wait));
}

}  // namespace velnor::platform
