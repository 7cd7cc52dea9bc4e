/*
 * Gives a view of the icon's bytes in place, sized by the distance between two linked symbols.
 */
#include "desktop/window_icon.hpp"

#include <cstddef>

extern "C" const char velnor_window_icon[], velnor_window_icon_end[];

namespace velnor::desktop {

std::string_view window_icon_png() {
  return {velnor_window_icon, static_cast<std::size_t>(velnor_window_icon_end - velnor_window_icon)};
}

}  // namespace velnor::desktop
