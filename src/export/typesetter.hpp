// The typesetting helper seen from the core: a Node program hosting the Typst
// compiler, started on the first layout and kept. Template and fonts are sent once;
// each layout sends book.json and gets the PDF and its page count back, or the first
// error diagnostics. One layout at a time, all talk on one thread of its own (the
// helper's parent-death signal follows that thread, so it lives as long as this
// object). A helper that cannot start, dies or hangs fails that layout with Export
// "the layout stopped: {reason}"; the next layout starts a new one.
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
  std::filesystem::path node;    // the Node program
  std::filesystem::path script;  // the helper script
  std::string_view template_text;
  std::vector<std::string_view> fonts;  // borrowed: they outlive the typesetter
  // Longest wait for one answer (a start included) before the helper counts as hung.
  std::chrono::milliseconds answer_within{std::chrono::minutes(2)};

  // The helper installed beside the running executable ("velnor-typeset/"), its own
  // Node there when the build put one, else Node from the search path; the embedded
  // template and fonts.
  static HelperSetup beside_executable();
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
  void stop_helper();
  bool helper_alive();
  Status send_frame(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  Result<std::string> read_frame(std::chrono::steady_clock::time_point deadline);
  Error stopped(const std::string& why);
  std::string ended_reason();

  HelperSetup setup_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> jobs_;
  bool quitting_ = false;
  std::atomic<pid_t> pid_{0};
  int socket_ = -1;
  std::thread worker_;
};

}  // namespace velnor::exports
