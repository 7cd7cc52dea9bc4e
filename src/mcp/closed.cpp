/*
 * Picks the language of the closed message from the environment, asking for the system locale only
 * when no variable is usable.
 */
#include "mcp/closed.hpp"

#include <cstdlib>

#include "error/utf8.hpp"
#include "identity/unicode_text.hpp"
#include "platform/system_locale.hpp"

namespace velnor::closed {

namespace {

bool begins_with_fr(std::string_view value) {
  return value.size() >= 2 && (value[0] == 'f' || value[0] == 'F') && (value[1] == 'r' || value[1] == 'R');
}

}  // namespace

bool system_is_french(const Getenv& getenv, const SystemLocale& system) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    // The first usable variable decides alone: LC_ALL=en_US with LANG=fr_FR gives false.
    if (value && *value && valid_utf8(value)) return begins_with_fr(value);
  }
  auto locale = system ? system() : platform::system_locale();
  if (!locale) return false;
  return begins_with_fr(trim_unicode_space(*locale));
}

}  // namespace velnor::closed
