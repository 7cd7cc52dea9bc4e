// Which of the system's windows is ours: the page cannot photograph its own window,
// and the window list knows windows only by owner, title, size and state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace velnor::capture {

// One window of the window list. A property the system cannot tell keeps the default
// shown here, which keeps that window from being chosen.
struct Candidate {
  std::string title;
  std::uint32_t pid = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool minimized = true;
};

// The index of the window to capture: a visible window of this process with a size,
// the exact title first, then the larger area; on a tie the later one in the list.
std::optional<std::size_t> pick(const std::vector<Candidate>& candidates, std::uint32_t own_pid,
                                const std::string& title);

// The failure when `pick` chose nothing, naming what was seen.
Error window_not_found(const std::vector<Candidate>& candidates, std::uint32_t own_pid,
                       const std::string& title);

}  // namespace velnor::capture
