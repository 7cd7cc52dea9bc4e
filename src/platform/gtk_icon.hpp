// The window's icon and class, so a desktop shows our picture and groups the window
// with the installed desktop entry.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace velnor::platform {

// The class part of WM_CLASS of every window: after GTK starts (its start sets its own),
// before the first window is made.
void set_window_class(const std::string& identifier);

// The icon by its name in the icon theme when the theme has it (an installation),
// else the PNG bytes (a start from the build folder); neither when both are empty.
void set_window_icon(GtkWindow* window, const std::string& name, std::string_view png);

}  // namespace velnor::platform
