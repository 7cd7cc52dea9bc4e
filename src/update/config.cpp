/*
 * Reads each setting from the environment afresh on every call, falling back to the value compiled
 * in.
 */
#include "update/config.hpp"

#include <cstdlib>

namespace velnor::update {

namespace {

std::string setting(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return given && *given ? std::string(given) : std::string(built);
}

}  // namespace

Settings settings() {
  return Settings{
      setting("VELNOR_UPDATE_ENDPOINT", VELNOR_DEFAULT_UPDATE_ENDPOINT),
      setting("VELNOR_UPDATE_PUBKEY", VELNOR_DEFAULT_UPDATE_PUBKEY),
      setting("VELNOR_FEEDBACK_ENDPOINT", VELNOR_DEFAULT_FEEDBACK_ENDPOINT),
  };
}

}  // namespace velnor::update
