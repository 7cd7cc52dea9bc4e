/*
 * Runs the capture_window command from call to outcome against a fake shell, so no real window is
 * needed. The fixture registers the commands in the runner's table; each run reaches
 * FakeShell::capture_window, which hands the prepared answer to the callback in the way the
 * current mode says. A test therefore sets mode and answer before it calls run(), then checks the
 * PNG bytes or the failure text.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstring>
#include <thread>

#include "capture/commands.hpp"
#include "support/command_runner.hpp"

namespace velnor {
namespace {

// A shell whose capture answers as the test says: at once, from another thread, or never.
struct FakeShell : Shell {
  enum class Mode { Now, OtherThread, Drop };
  Mode mode = Mode::Now;
  Result<WindowImage> answer = Error::capture("unset");
  std::string asked_for;
  std::thread worker;

  ~FakeShell() override {
    // Destroying a thread that is still joinable ends the program, so a worker left over from a
    // test is joined here.
    if (worker.joinable()) worker.join();
  }
  std::optional<std::string> emit(std::string_view, const OrderedJson&, std::string_view) override {
    return std::nullopt;
  }
  void capture_window(std::string window, std::function<void(Result<WindowImage>)> done) override {
    asked_for = window;
    switch (mode) {
      case Mode::Now: done(answer); break;
      case Mode::OtherThread:
        // The callback and the answer are copied into the thread, since the parameter is gone once
        // capture_window returns.
        worker = std::thread([done, a = answer] { done(a); });
        break;
      // The callback is destroyed without being called; the command must notice that and still
      // answer.
      case Mode::Drop: break;
    }
  }
};

struct CaptureFixture : ::testing::Test {
  // Declared before runner, which is given its address, so the shell is destroyed after it.
  FakeShell shell;
  test::CommandRunner runner{&shell, 2};

  CaptureFixture() { register_capture_commands(runner.table); }

  Outcome run() { return runner.run_across_threads(test::json_call("capture_window")); }
};

WindowImage opaque(std::uint32_t w, std::uint32_t h) {
  WindowImage img{w, h, std::size_t{w} * 4, {}};
  img.pixels.assign(img.stride * h, '\xff');
  return img;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST_F(CaptureFixture, AnswersThePngOfTheWindowAsRawBytes) {
  for (auto mode : {FakeShell::Mode::Now, FakeShell::Mode::OtherThread}) {
    shell.mode = mode;
    shell.answer = opaque(640, 480);
    Outcome out = run();
    // Joined inside the loop so that no worker outlives its round, even when an assertion below
    // leaves the test.
    if (shell.worker.joinable()) shell.worker.join();
    ASSERT_TRUE(out.ok) << out.failure;
    ASSERT_TRUE(out.answer.is_bytes());
    const auto& png = std::get<Bytes>(out.answer.value);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The 8 signature bytes, the chunk length and the chunk type come first, so the width is at 16
    // and the height at 20.
    EXPECT_EQ(be32(png, 16), 640u);
    EXPECT_EQ(be32(png, 20), 480u);
    EXPECT_EQ(shell.asked_for, "main");
  }
}

TEST_F(CaptureFixture, FailuresReachThePage) {
  shell.answer = Error::capture("the window was not found (3 windows, 1 of this process, title \"\")");
  Outcome not_found = run();
  EXPECT_FALSE(not_found.ok);
  EXPECT_EQ(not_found.failure,
            "capture: the window was not found (3 windows, 1 of this process, title \"\")");

  // Two rows of stride 8 need 16 bytes, and "short" has five.
  shell.answer = WindowImage{2, 2, 8, "short"};
  Outcome bad_image = run();
  EXPECT_EQ(bad_image.failure, "capture: the image does not match its size");

  shell.mode = FakeShell::Mode::Drop;
  Outcome dropped = run();
  EXPECT_EQ(dropped.failure, "capture: the capture stopped: the window did not answer");
}

}  // namespace
}  // namespace velnor
