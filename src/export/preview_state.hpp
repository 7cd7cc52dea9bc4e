// The last export preview and its generation counter: read and replaced only by the
// preview commands. Starts with no preview and generation 0.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velnor {

struct PreviewState {
  struct Preview {
    std::uint64_t id = 0;     // the generation that made it
    std::string pdf;          // the laid-out book, kept for page rendering
    std::uint32_t pages = 0;
  };

  std::mutex mutex;
  std::uint64_t generation = 0;
  std::optional<Preview> last;
};

}  // namespace velnor
