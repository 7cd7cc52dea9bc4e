/*
 * Checks which addresses may be opened from the page and that an accepted one reaches xdg-open
 * unchanged. The first test calls check_link and open_link_call directly; the second runs the
 * link_open command against a fake xdg-open and reads back what it was given.
 */
#include "reveal/link.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "reveal/commands.hpp"
#include "support/command_runner.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::reveal {
namespace {

namespace fs = std::filesystem;

TEST(Link, OnlyWebMailAndTelephoneAddressesOpen) {
  // The scheme is matched without regard to case, and shell characters such as ";" are accepted.
  for (const char* url : {"https://example.org/a?b=c#d", "HTTP://EXAMPLE.ORG", "mailto:a@b.org", "tel:+33123456789",
                          "https://example.org/a;rm%20-rf"})
    EXPECT_TRUE(check_link(url).ok()) << url;
  struct Refused {
    std::string url;
    const char* why;
  } refused[] = {
      {"javascript:alert(1)", "a script"},
      {"file:///etc/passwd", "a local file"},
      {"velnor://localhost/index.html", "the application's own scheme"},
      {"https://example.org/a b", "white space"},
      {"https://example.org/\n--help", "a line break"},
      {std::string("https://example.org/\x01", 21), "a control character"},
      {"-https://example.org", "an option"},
      {"https:", "no address"},
      {"https://", "no host"},
      {"https:example.org", "no authority"},
      {"//example.org", "no scheme"},
      {"", "nothing"},
      {"https://example.org/" + std::string(40000, 'a'), "too long"},
  };
  // Web addresses need "//" and a host, while mailto and tel do not. The whole address is checked,
  // so a space or control character near its end refuses it too.
  for (const auto& r : refused) {
    Status status = check_link(r.url);
    ASSERT_FALSE(status.ok()) << r.why;
    EXPECT_EQ(status.error().kind(), Error::Kind::BadRequest) << r.why;
  }
  EXPECT_EQ(check_link("ftp://x").error().message(),
            "bad request: the address \"ftp://x\" is not a link that can be opened");
  // Building the call does not check the address: one with a space, which check_link refuses,
  // still stays a single argument.
  EXPECT_EQ(open_link_call("https://a.org/x y"), (Argv{"xdg-open", "https://a.org/x y"}));
}

// A stand-in xdg-open on PATH writes the arguments it was given, one per line.
struct FakeOpener : ::testing::Test {
  // Must stay declared before record, whose initializer uses its path.
  test::ScratchDir dir;
  fs::path record = dir.path() / "opened";
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  FakeOpener() {
    const fs::path script = dir.path() / "xdg-open";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it can be run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  // PATH belongs to the whole process, so it is put back for the tests that follow.
  ~FakeOpener() override { ::setenv("PATH", old_path.c_str(), 1); }

  // Waits up to 5 seconds (500 times 10 ms) for the record to appear. The file exists from the
  // script's first write, so a further 50 ms lets the writing finish.
  std::string recorded() {
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(FakeOpener, TheCommandHandsTheAddressOverWhole) {
  test::CommandRunner runner;
  register_reveal_commands(runner.table);
  Outcome opened = runner.run("link_open", {{"url", "https://example.org/a?q=1&r=$(id)"}});
  ASSERT_TRUE(opened.ok) << opened.failure;
  // One line means one argument, and the literal "&" and "$(id)" show that no shell interpreted
  // the address.
  EXPECT_EQ(recorded(), "https://example.org/a?q=1&r=$(id)\n");

  Outcome refused = runner.run("link_open", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused.failure, "bad request: the address \"file:///etc/passwd\" is not a link that can be opened");
  EXPECT_EQ(runner.run("link_open", Json::object()).failure.find("missing required key url") != std::string::npos, true);
}

}  // namespace
}  // namespace velnor::reveal
