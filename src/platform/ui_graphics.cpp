#include "platform/ui_graphics.hpp"

#include <string_view>

namespace velnor::platform {

UiGraphicsPlan ui_graphics_plan(const std::function<const char*(const char*)>& env,
                                bool has_render_node) {
  UiGraphicsPlan plan;
  const char* renderer_off = env("WEBKIT_DISABLE_DMABUF_RENDERER");
  // Wayland is left to WebKit's own choice: the shared-memory path was measured on X11.
  const bool x11 = env("DISPLAY") && !env("WAYLAND_DISPLAY");
  plan.turn_off_dmabuf_renderer = !renderer_off && !has_render_node && x11;
  const bool shared_memory =
      plan.turn_off_dmabuf_renderer || (renderer_off && std::string_view(renderer_off) != "0");
  if (!shared_memory) return plan;
  plan.disable_gdk_gl = !env("GDK_GL");
  plan.hide_egl_drivers =
      !env("__EGL_VENDOR_LIBRARY_FILENAMES") && !env("__EGL_VENDOR_LIBRARY_DIRS");
  return plan;
}

}  // namespace velnor::platform
