#include <EGL/egl.h>
#include <glib.h>

#include <filesystem>
#include <system_error>

#include "platform/ui_graphics.hpp"

namespace velnor::platform {

namespace {

bool gdk_gl_set_here = false;

bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

void prepare_ui_graphics() {
  UiGraphicsPlan plan =
      ui_graphics_plan([](const char* name) { return g_getenv(name); }, has_render_node());
  if (plan.turn_off_dmabuf_renderer) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  if (plan.disable_gdk_gl) {
    g_setenv("GDK_GL", "disable", TRUE);
    gdk_gl_set_here = true;
  }
  if (plan.hide_egl_drivers) {
    // An empty list of driver files: EGL loads its drivers once, at its first call, and
    // keeps that list for the life of the process.
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "", TRUE);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
}

void ui_graphics_started() {
  if (gdk_gl_set_here) g_unsetenv("GDK_GL");
  gdk_gl_set_here = false;
}

}  // namespace velnor::platform
