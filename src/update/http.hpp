// One download over HTTPS (plain HTTP only to this computer) with libcurl: a size
// limit, a time-out to connect, a deadline for the whole transfer, a floor on its speed
// (a silent connection falls below it too), and a flag that stops it at once (the
// application's exit).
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
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds deadline{60000};  // the whole transfer
  std::uint64_t min_speed = 1;                // bytes a second, averaged over slow_window
  std::chrono::seconds slow_window{30};
};

// `what` names the download in failures ("the update description", "the package").
Result<std::string> fetch(std::string_view url, std::string_view what, const FetchLimits& limits,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace velnor::update
