// Small text rules of the host, kept apart from the toolkit so they can be tested.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::platform {

// Percent-decode a URI path component; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// The web view's preferred language from a locale name ("fr_FR.UTF-8@euro" → "fr-FR");
// nullopt for C, POSIX or an empty value.
std::optional<std::string> language_tag(std::string_view locale);

// The first of LC_ALL, LC_MESSAGES, LANG that is set and not empty, as a language tag.
std::optional<std::string> preferred_language_from_env();

// Whether a command call's headers show it comes from a page of `origin`
// ("velnor://localhost"): an Origin header must name it exactly; without one (WebKit
// sends none for a same-origin call) the Referer must be a page of that origin.
bool call_from_origin(const std::map<std::string, std::string>& headers, std::string_view origin);

// A JavaScript expression that calls the page's event dispatcher with the event's name
// and its payload as JSON text (both as string literals; the page parses the payload).
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace velnor::platform
