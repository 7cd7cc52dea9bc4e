// The system's language setting, for programs that find none in their environment.
// Linux keeps it in the locale configuration (/etc/locale.conf, else
// /etc/default/locale); the value is a locale name such as "fr_FR.UTF-8".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::platform {

// The locale named by one configuration file's text: LC_ALL, LC_MESSAGES, LANGUAGE, then
// LANG, the first set and not empty; quotes around the value removed.
std::optional<std::string> locale_from_config(std::string_view text);

// The system's locale, or nothing when no configuration names one.
std::optional<std::string> system_locale();

// The same from these configuration files, the first that names one: a file that is not
// there or cannot be read (a pipe in its place) is passed over.
std::optional<std::string> system_locale_in(const std::vector<std::filesystem::path>& files);

}  // namespace velnor::platform
