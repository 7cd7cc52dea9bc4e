/*
 * Reads the system clock for file names, cut to whole seconds.
 */
#include "backups/clock.hpp"

#include <chrono>

namespace velnor {

std::uint64_t system_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast to unsigned would become a time far in the future.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace velnor
