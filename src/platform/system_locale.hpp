// The system's language setting, for programs that find none in their environment.
// Linux keeps it in the locale configuration (/etc/locale.conf, else
// /etc/default/locale); the value is a locale name such as "fr_FR.UTF-8".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velnor::platform {

// The locale named by one configuration file's text: LC_ALL, LC_MESSAGES, LANGUAGE, then
// LANG, the first set and not empty; quotes around the value removed.
std::optional<std::string> locale_from_config(std::string_view text);

// The system's locale, or nothing when no configuration names one.
std::optional<std::string> system_locale();

}  // namespace velnor::platform
