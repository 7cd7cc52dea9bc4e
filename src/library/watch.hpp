// The watch of the library folder: changes of book files directly inside it are
// gathered into bursts (400 ms of quiet, at most 3 s after the first change) and
// each burst runs the callback once, on the watch's own thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "error/error.hpp"
#include "lib/command.hpp"

namespace velnor::watch {

inline constexpr std::chrono::milliseconds kQuiet{400};
inline constexpr std::chrono::milliseconds kMaxDelay{3000};

// The running watch; the folder is watched while it lives. Dropping it stops the
// watch thread (after a callback that is running has returned).
class Watcher {
 public:
  virtual ~Watcher() = default;
};

// Starts watching `folder` (not its sub-folders). Io with the system's text when the
// folder cannot be watched.
Result<std::shared_ptr<Watcher>> start(const std::filesystem::path& folder,
                                       std::function<void()> callback,
                                       std::chrono::milliseconds quiet = kQuiet,
                                       std::chrono::milliseconds max_delay = kMaxDelay);

// The callback of the application: rescans the library under LibraryState and emits
// "library://changed" through the services' shell when the list changed. Failures
// of the rescan and of the emit are dropped; the next change tries again.
std::function<void()> rescan_and_notify(Services& services);

}  // namespace velnor::watch
