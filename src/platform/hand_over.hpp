// A second launch while Velnor runs: its files handed to the running instance over the
// session bus, before this process prepares a toolkit, a web context or the core. Only
// the bus and GIO are touched, so a double-click on a manuscript costs the running
// window a message, not a second start.
#pragma once

#include <string>
#include <vector>

namespace velnor::platform {

enum class HandOver {
  // The running instance took the files (or, with none, was asked to show itself).
  handed,
  // No instance answered on this bus: this launch starts the application itself.
  none_running,
  // The running instance took the request and never answered it: said on standard error.
  unanswered,
};

// Asks the instance registered as `identifier` on the session bus to open `files` (as
// given on the command line), or to show itself when there are none, and waits for its
// answer. Anything short of an answer that says no instance runs, starts nothing twice.
HandOver hand_over_to_running(const std::string& identifier, const std::vector<std::string>& files,
                              int timeout_ms = 25'000);

}  // namespace velnor::platform
