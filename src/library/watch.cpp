/*
 * Turns inotify events for one folder into grouped callbacks. `start` opens the inotify descriptor
 * and an eventfd used as a stop signal, and the watcher owns both from then on. Its thread sleeps
 * in `poll` on the two, drains what arrived, and after a first change keeps waiting until the
 * folder falls quiet or the maximum delay is reached, then runs the callback itself.
 * `rescan_and_notify` builds such a callback, which tells the page only when the rescan reports a
 * changed list.
 */
#include "library/watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "files/utf8.hpp"
#include "library/library_state.hpp"

namespace velnor::watch {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A write that ends in a rename over a book shows up as IN_MOVED_TO under the final name. The two
// SELF bits concern the folder itself.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// A change worth a rescan: a book file directly inside the folder, not one of the
// dot-named temporary files of the atomic writes and duplication.
bool relevant_name(std::string_view name) {
  if (name.empty()) return false;
  std::string text = files::lossy_utf8(name);
  if (text.front() == '.') return false;
  return fs::path(text).extension().string() == ".velnor";
}

class InotifyWatcher final : public Watcher {
 public:
  InotifyWatcher(int inotify, int stop, std::function<void()> callback,
                 std::chrono::milliseconds quiet, std::chrono::milliseconds max_delay)
      : inotify_(inotify), stop_(stop), callback_(std::move(callback)), quiet_(quiet),
        max_delay_(max_delay) {}

  void run_thread() {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "a thread could not be started: %s\n", e.what());
      std::abort();
    }
  }

  ~InotifyWatcher() override {
    // An eventfd takes exactly eight bytes. Nothing reads it back, so it stays readable and a stop
    // sent while the callback runs is still seen at the next wait.
    std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    ::close(inotify_);
    ::close(stop_);
  }

 private:
  enum class Wake { Change, Nothing, Stop };

  // Waits up to `timeout` (negative: forever) and reads what arrived.
  Wake wait(int timeout_ms) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) return errno == EINTR ? Wake::Nothing : Wake::Change;
    if (n == 0) return Wake::Nothing;
    // Stop is checked before the events, so a burst still being gathered ends without a callback.
    if (fds[1].revents != 0) return Wake::Stop;
    return drain();
  }

  // Reads every queued event; a failure of the watch itself counts as a change.
  Wake drain() {
    bool change = false;
    // Events are read in place through a cast, hence the alignment.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = ::read(inotify_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) change = true;
        break;
      }
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // After a queue overflow the lost names are unknown, so it counts as a change whatever the
        // file.
        if ((event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          change = true;
        } else if (event->len > 0 && relevant_name(std::string_view(event->name))) {
          change = true;
        }
        // `len` includes the NUL padding after the name, so this lands on the next event's header.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return change ? Wake::Change : Wake::Nothing;
  }

  void loop() {
    for (;;) {
      Wake first = wait(-1);
      if (first == Wake::Stop) return;
      if (first == Wake::Nothing) continue;
      const auto start = Clock::now();
      auto last = start;
      for (;;) {
        auto now = Clock::now();
        // With 400 ms and 3000 ms, a lone change fires at 400; changes every 300 ms push the quiet
        // end on until 2700 + 400 = 3100 is capped to 3000.
        auto until = std::min(last + quiet_, start + max_delay_);
        if (now >= until) break;
        // The cast truncates: 0.4 ms left would give a zero timeout and a busy loop, so one is
        // added.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        Wake more = wait(static_cast<int>(left));
        if (more == Wake::Stop) return;
        if (more == Wake::Change) last = Clock::now();
      }
      callback_();
    }
  }

  int inotify_;
  int stop_;
  std::function<void()> callback_;
  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds max_delay_;
  std::thread thread_;
};

}  // namespace

Result<std::shared_ptr<Watcher>> start(const fs::path& folder, std::function<void()> callback,
                                       std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds max_delay) {
  int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return Error::io_errno(errno);
  if (::inotify_add_watch(inotify, folder.c_str(), kMask | IN_ONLYDIR) < 0) {
    // Taken before `close`, which may overwrite errno.
    Error e = Error::io_errno(errno);
    ::close(inotify);
    return e;
  }
  int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    Error e = Error::io_errno(errno);
    ::close(inotify);
    return e;
  }
  auto watcher = std::make_shared<InotifyWatcher>(inotify, stop, std::move(callback), quiet, max_delay);
  watcher->run_thread();
  return std::shared_ptr<Watcher>(std::move(watcher));
}

std::function<void()> rescan_and_notify(Services& services) {
  // Holds a reference, so the services must outlive the watcher.
  return [&services] {
    auto* state = services.try_state<LibraryState>();
    if (!state) return;
    Result<bool> changed = state->lock()->refresh_changed();
    if (!changed || !*changed) return;  // a failed rescan waits for the next change
    if (Shell* shell = services.shell()) {
      // An exception leaving the watch thread would terminate the program.
      try {
        shell->emit("library://changed", Json(nullptr));
      } catch (...) {
        // The page reloads the list at its next event or listing.
      }
    }
  };
}

}  // namespace velnor::watch
