// Serialises every read-change-write of identity.json; guards no data of its own.
#pragma once

#include <mutex>

namespace velnor {

struct IdentityState {
  std::mutex mutex;
};

}  // namespace velnor
