// One download over HTTPS (plain HTTP only to this computer) with libcurl: a size
// limit, a time-out to connect and one for a silent connection, and a flag that
// stops it at once (the application's exit).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace velnor::update {

struct FetchLimits {
  std::uint64_t max_bytes = 0;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds silent_timeout{30};
};

// `what` names the download in failures ("the update description", "the package").
Result<std::string> fetch(std::string_view url, std::string_view what, const FetchLimits& limits,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace velnor::update
