// The time as the core records it in file names and trash records: whole seconds since
// the Unix epoch, 0 when the system clock reads earlier. Injected so tests fix it.
#pragma once

#include <cstdint>
#include <functional>

namespace velnor {

using Clock = std::function<std::uint64_t()>;

std::uint64_t system_seconds();

}  // namespace velnor
