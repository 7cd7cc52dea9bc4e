// What the bridge tells an assistant while Velnor cannot be reached, and the language
// it says it in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::closed {

inline constexpr std::string_view kEnglish =
    "Velnor is closed, or its AI assistant is switched off: open Velnor and turn it on in Settings.";
inline constexpr std::string_view kFrench =
    "Velnor est fermé, ou l'assistant IA y est éteint : ouvre Velnor et allume-le dans les réglages.";

inline std::string_view message(bool french) { return french ? kFrench : kEnglish; }

using Getenv = std::function<const char*(const char*)>;
using SystemLocale = std::function<std::optional<std::string>()>;

// True when LC_ALL, LC_MESSAGES, LANGUAGE or LANG (the first set, valid UTF-8 and not
// empty), else the system's own locale, begins with "fr" in any letter case.
bool system_is_french(const Getenv& getenv = nullptr, const SystemLocale& system = nullptr);

}  // namespace velnor::closed
