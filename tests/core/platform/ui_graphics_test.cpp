/*
 * Checks how ui_graphics_plan chooses between WebKit's default renderer and shared memory, and
 * when it keeps GL out of the window process. The plan depends on an environment lookup and on
 * whether a render node exists, both faked here, so the results do not depend on the machine's GPU
 * or display.
 */
#include "platform/ui_graphics.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velnor::platform {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  bool render_node;
  // True when the plan itself must turn the renderer off. It stays false when the user already did
  // so, though the two GL measures below still apply then, even with a GPU.
  bool turn_off;
  bool disable_gdk_gl;
  bool hide_egl_drivers;
};

TEST(UiGraphicsPlan, SharedMemoryWithoutAGpuAndNoGlInTheWindowProcessThen) {
  const std::map<std::string, std::string> x11{{"DISPLAY", ":0"}};
  // Adds DISPLAY to a case's variables; insert keeps a key that is already there. The Wayland case
  // therefore has both displays set, and Wayland decides.
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(x11.begin(), x11.end());
    return extra;
  };
  const Case cases[] = {
      {"a GPU: WebKit's default stays", x11, true, false, false, false},
      {"no GPU on X11: shared memory", x11, false, true, true, true},
      {"no GPU on Wayland: WebKit's choice",
       with({{"WAYLAND_DISPLAY", "wayland-0"}}), false, false, false, false},
      {"no GPU, renderer asked for", with({{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}), false,
       false, false, false},
      {"renderer turned off by the user", with({{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}), true,
       false, true, true},
      {"any other value turns it off", with({{"WEBKIT_DISABLE_DMABUF_RENDERER", "yes"}}), true,
       false, true, true},
      {"the user's GDK_GL stays", with({{"GDK_GL", "always"}}), false, true, false, true},
      {"a chosen EGL driver stays", with({{"__EGL_VENDOR_LIBRARY_FILENAMES", "/x.json"}}), false,
       true, true, false},
      {"a chosen EGL driver folder stays", with({{"__EGL_VENDOR_LIBRARY_DIRS", "/egl"}}), false,
       true, true, false},
  };
  for (const auto& c : cases) {
    auto plan = ui_graphics_plan(
        [&](const char* name) -> const char* {
          // Returns a pointer into the case's own map, or nullptr for an unset name.
          auto it = c.env.find(name);
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        c.render_node);
    EXPECT_EQ(plan.turn_off_dmabuf_renderer, c.turn_off) << c.name;
    EXPECT_EQ(plan.disable_gdk_gl, c.disable_gdk_gl) << c.name;
    EXPECT_EQ(plan.hide_egl_drivers, c.hide_egl_drivers) << c.name;
  }
}

}  // namespace
}  // namespace velnor::platform
