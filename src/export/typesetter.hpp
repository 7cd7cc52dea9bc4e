// The typesetting helper seen from the core: a Node program hosting the Typst
// compiler, started on the first layout and kept. The program, the compiler's native
// module, the template and the fonts all come from the executable (the module is
// handed over in memory, never written to the disk); only Node.js itself is found on
// the search path. Template and fonts are sent once; each layout sends book.json and
// gets the PDF and its page count back, or the first error diagnostics. One layout at
// a time, all talk on one thread of its own (the helper's parent-death signal follows
// that thread, so it lives as long as this object). A helper that cannot start, dies
// or hangs fails that layout with Export "the layout stopped: {reason}"; the next
// layout starts a new one. A layout no longer wanted that runs on well past the last
// one's time is abandoned (the helper is ended), so it never holds up a newer one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export/layout.hpp"

namespace velnor::exports {

struct HelperSetup {
  // The Node program: a path, or a name looked up on the search path.
  std::filesystem::path node{"node"};
  // Borrowed, like the fonts: they outlive the typesetter.
  std::string_view script;  // the helper's source
  std::string_view engine;  // the compiler's native module, given to the helper as descriptor 3
  std::string_view template_text;
  std::vector<std::string_view> fonts;
  // Longest wait for one answer (a start included) before the helper counts as hung.
  std::chrono::milliseconds answer_within{std::chrono::minutes(2)};
  // A layout that is no longer wanted is abandoned once it has run this long more
  // than the last finished layout took.
  std::chrono::milliseconds unwanted_grace{std::chrono::seconds(1)};

  // Everything from the executable; Node.js from the search path.
  static HelperSetup embedded();
};

class Typesetter final : public Layout {
 public:
  explicit Typesetter(HelperSetup setup);
  ~Typesetter() override;
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  Result<std::optional<Compiled>> lay_out(const std::string& book_json, const StillWanted& wanted) override;

  // The running helper's process id, or 0 (tests).
  pid_t helper_pid() const;

 private:
  struct Job;
  void serve();
  Result<std::optional<Compiled>> run(Job& job);
  Status start();
  Result<int> engine_file();
  void stop_helper();
  bool helper_alive();
  Status send_frame(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // Waits for one frame; with `job`, gives up (abandoned_) once it is no longer wanted
  // and has run past its allowance.
  Result<std::string> read_frame(std::chrono::steady_clock::time_point deadline, const Job* job = nullptr);
  Error stopped(const std::string& why);
  std::string ended_reason();

  HelperSetup setup_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> jobs_;
  bool quitting_ = false;
  std::atomic<pid_t> pid_{0};
  int socket_ = -1;
  bool abandoned_ = false;  // the last read gave up on a layout no longer wanted
  std::chrono::steady_clock::duration last_layout_{};
  std::thread worker_;
};

}  // namespace velnor::exports
