/*
 * Checks that the page_collect_garbage command answers only when the shell has reported back,
 * whatever thread the report comes from. PageShell plays the shell in three ways, run sends the
 * command through a table that holds just these commands, and the tests compare the outcome with
 * what the shell was told to report.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "app/page_memory_commands.hpp"
#include "support/command_runner.hpp"

namespace velnor {
namespace {

// A shell whose page answers the collection as the test says: at once, from another
// thread, or never.
struct PageShell : Shell {
  enum class Mode { Now, OtherThread, Drop };
  Mode mode = Mode::Now;
  std::optional<std::string> failure;
  std::vector<std::string> asked_for;
  std::thread worker;

  // Destroying a thread that is still joinable ends the process.
  ~PageShell() override {
    if (worker.joinable()) worker.join();
  }
  std::optional<std::string> emit(std::string_view, const OrderedJson&, std::string_view) override {
    return std::nullopt;
  }
  void capture_window(std::string, std::function<void(Result<WindowImage>)> done) override {
    done(Error::capture("not asked here"));
  }
  void collect_page_garbage(std::string window,
                            std::function<void(std::optional<std::string>)> done) override {
    asked_for.push_back(window);
    switch (mode) {
      case Mode::Now: done(failure); break;
      case Mode::OtherThread:
        // The thread gets its own copies of the callback and the failure, so it touches no member
        // of the shell.
        worker = std::thread([done, f = failure] { done(f); });
        break;
      // The callback is destroyed without being called. The command has to notice that and fail,
      // or its caller would wait for ever.
      case Mode::Drop: break;
    }
  }
};

Outcome run(Shell* shell) {
  test::CommandRunner runner{shell};
  register_page_memory_commands(runner.table);
  return runner.run_across_threads(test::json_call("page_collect_garbage"));
}

TEST(PageCollectGarbage, AnswersOnceTheCallingWindowsPageHasCollected) {
  struct Case {
    const char* what;
    PageShell::Mode mode;
    std::optional<std::string> failure;
    bool ok;
    // The expected failure: the shell's own reason behind the prefix "export: ", or empty on
    // success.
    const char* text;
  };
  const Case cases[] = {
      {"collected at once", PageShell::Mode::Now, std::nullopt, true, ""},
      {"collected on another thread", PageShell::Mode::OtherThread, std::nullopt, true, ""},
      {"the page could not", PageShell::Mode::Now, "the page's process has ended", false,
       "export: the page's process has ended"},
      {"refused on another thread", PageShell::Mode::OtherThread, "the window main is not open",
       false, "export: the window main is not open"},
      {"the shell never answers", PageShell::Mode::Drop, std::nullopt, false,
       "export: the window did not answer"},
  };
  for (const Case& c : cases) {
    PageShell shell;
    shell.mode = c.mode;
    shell.failure = c.failure;
    Outcome out = run(&shell);
    // The outcome can arrive while the worker is still returning from the callback, so the thread
    // is ended before the checks.
    if (shell.worker.joinable()) shell.worker.join();
    EXPECT_EQ(out.ok, c.ok) << c.what;
    EXPECT_EQ(out.failure, c.text) << c.what;
    if (c.ok) EXPECT_FALSE(out.answer.is_bytes()) << c.what;
    // The page is asked exactly once, also when it fails or stays silent.
    EXPECT_EQ(shell.asked_for, std::vector<std::string>{"main"}) << c.what;
  }
}

TEST(PageCollectGarbage, FailsWithoutAShell) {
  // Without a shell the command must answer by itself, with no callback to wait for.
  Outcome out = run(nullptr);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.failure, "export: there is no page to collect");
}

}  // namespace
}  // namespace velnor
