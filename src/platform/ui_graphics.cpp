#include "platform/ui_graphics.hpp"

#include <string_view>

namespace velnor::platform {

UiGraphicsPlan ui_graphics_plan(const std::function<const char*(const char*)>& env) {
  const char* renderer_off = env("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (!renderer_off || std::string_view(renderer_off) == "0") return {};
  UiGraphicsPlan plan;
  plan.disable_gdk_gl = !env("GDK_GL");
  plan.hide_egl_drivers =
      !env("__EGL_VENDOR_LIBRARY_FILENAMES") && !env("__EGL_VENDOR_LIBRARY_DIRS");
  return plan;
}

}  // namespace velnor::platform
