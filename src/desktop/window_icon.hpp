// The application's picture stored in the executable (a PNG drawn from our icon's SVG),
// for the window when the desktop's icon theme does not have the icon by name.
#pragma once

#include <string_view>

namespace velnor::desktop {

// The icon's name in the desktop's icon theme: the application's identifier.
inline constexpr std::string_view kIconName = "app.velnor.Velnor";

// The PNG bytes, 128 pixels square.
std::string_view window_icon_png();

}  // namespace velnor::desktop
