#include "platform/ui_graphics.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velnor::platform {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  bool disable_gdk_gl;
  bool hide_egl_drivers;
};

TEST(UiGraphicsPlan, KeepsGlOutOnlyWhenThePageComesInSharedMemory) {
  const Case cases[] = {
      {"renderer on by default", {}, false, false},
      {"renderer explicitly on", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, false, false},
      {"renderer off", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, true, true},
      {"any other value turns it off", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "yes"}}, true, true},
      {"the user's GDK_GL stays",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GDK_GL", "always"}}, false, true},
      {"a chosen EGL driver stays",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/x.json"}},
       true, false},
      {"a chosen EGL driver folder stays",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"__EGL_VENDOR_LIBRARY_DIRS", "/egl"}}, true,
       false},
  };
  for (const auto& c : cases) {
    auto plan = ui_graphics_plan([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(plan.disable_gdk_gl, c.disable_gdk_gl) << c.name;
    EXPECT_EQ(plan.hide_egl_drivers, c.hide_egl_drivers) << c.name;
  }
}

}  // namespace
}  // namespace velnor::platform
