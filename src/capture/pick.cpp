/*
 * Chooses this process's window in one pass over the system's list and words the error for when
 * none qualifies. Owner, size and minimized state exclude a window; the title only ranks it, so a
 * window with another title can still be chosen.
 */
#include "capture/pick.hpp"

#include <tuple>

#include "error/quote.hpp"

namespace velnor::capture {

std::optional<std::size_t> pick(const std::vector<Candidate>& candidates, std::uint32_t own_pid,
                                const std::string& title) {
  std::optional<std::size_t> best;
  std::tuple<bool, std::uint64_t> best_key{};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.pid != own_pid || c.minimized || c.width == 0 || c.height == 0) continue;
    // True sorts above false before the areas are compared: a 100x100 window with the right title
    // beats a 1920x1080 one without it. Widening first keeps the product of two 32-bit sizes from
    // overflowing.
    const std::tuple<bool, std::uint64_t> key{
        c.title == title, std::uint64_t{c.width} * std::uint64_t{c.height}};
    // `>=` so that a later candidate wins a tie.
    if (!best || key >= best_key) {
      best = i;
      best_key = key;
    }
  }
  return best;
}

Error window_not_found(const std::vector<Candidate>& candidates, std::uint32_t own_pid,
                       const std::string& title) {
  std::size_t own = 0;
  for (const Candidate& c : candidates) {
    if (c.pid == own_pid) ++own;
  }
  return Error::capture("the window was not found (" + std::to_string(candidates.size()) +
                        " windows, " + std::to_string(own) + " of this process, title " +
                        quoted(title) + ")");
}

}  // namespace velnor::capture
