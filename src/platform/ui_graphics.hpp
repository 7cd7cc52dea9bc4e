// How the page reaches the window, and whether the window's own process can do without
// OpenGL. With WebKit's DMA-BUF renderer the web process draws the page with GL and hands
// the buffers over; without a GPU that GL is Mesa's software renderer, slower than
// WebKit's shared-memory path and about 100 MB larger in the web process. With the
// shared-memory path this process paints the page with cairo and never draws with GL,
// yet GDK opens GLX at start-up to choose its visuals and WebKit opens EGL to describe
// the display to the web process; each loads the GL driver, which with Mesa's software
// renderer maps about 45 MB (its LLVM among them) that is never used.
#pragma once

#include <functional>

namespace velnor::platform {

struct UiGraphicsPlan {
  // WEBKIT_DISABLE_DMABUF_RENDERER=1 is set: there is no GPU to draw with.
  bool turn_off_dmabuf_renderer = false;
  // GDK's GL is turned off (GDK_GL=disable) for this process while GTK starts.
  bool disable_gdk_gl = false;
  // EGL is started with no driver to load, so WebKit finds no EGL display here (the web
  // process, started later with the normal environment, still has its own).
  bool hide_egl_drivers = false;
};

// The plan for an environment (`env` returns a variable's value or null) on a machine
// with or without a GPU's render node (/dev/dri/renderD*). The DMA-BUF renderer is turned
// off only on X11 without a render node; it counts as off as WebKit counts it:
// WEBKIT_DISABLE_DMABUF_RENDERER set to anything but "0". A setting the user made (that
// variable, GDK_GL, the EGL driver variables) is left as it is.
UiGraphicsPlan ui_graphics_plan(const std::function<const char*(const char*)>& env,
                                bool has_render_node);

// Carries out the plan for this process's environment (ui_graphics_gtk.cpp). Runs first
// at start-up, before any thread: it changes the environment.
void prepare_ui_graphics();

// GTK has read its settings: GDK_GL, when set by prepare_ui_graphics, leaves the
// environment again so that the processes started from here (the web process among
// them) see the user's own.
void ui_graphics_started();

}  // namespace velnor::platform
