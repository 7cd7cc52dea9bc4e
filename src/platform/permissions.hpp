// The framework calls the page may make, checked before any of them runs. A call is
// named "plugin:<plugin>|<command>"; the grants hold in the window "main" only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::platform {

inline constexpr std::string_view kFrameworkPrefix = "plugin:";

// True for a name in the framework's reserved form.
bool is_framework_call(std::string_view name);

// nullopt when `window` may make the call; otherwise the refusal text.
std::optional<std::string> check_permission(std::string_view name, std::string_view window);

// The number of granted commands (for tests).
std::size_t granted_count();

}  // namespace velnor::platform
