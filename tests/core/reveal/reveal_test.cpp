#include "reveal/reveal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/scratch_dir.hpp"

namespace velnor::reveal {
namespace {

namespace fs = std::filesystem;

TEST(Reveal, FileUriEncodesEverythingButPlainCharacters) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/a/Velnor", "file:///home/a/Velnor"},
      {"/home/a/My Books/Été.velnor", "file:///home/a/My%20Books/%C3%89t%C3%A9.velnor"},
      {"/x/'quote\"\\back", "file:///x/%27quote%22%5Cback"},
      {"/x/a;rm -rf ~$(id)", "file:///x/a%3Brm%20-rf%20~%24%28id%29"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri);
}

TEST(Reveal, ArgumentVectorsPassThePathWhole) {
  const fs::path file = "/home/a/My Books/Night; echo.velnor";
  Argv items = show_items_call(file);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0], "gdbus");
  EXPECT_EQ(items[8], "org.freedesktop.FileManager1.ShowItems");
  EXPECT_EQ(items[9], "['file:///home/a/My%20Books/Night%3B%20echo.velnor']");
  EXPECT_EQ(items[10], "");
  EXPECT_EQ(show_folders_call("/v")[8], "org.freedesktop.FileManager1.ShowFolders");
  EXPECT_EQ(xdg_open("/home/a/My Books"), (Argv{"xdg-open", "/home/a/My Books"}));
}

bool appears(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

TEST(Reveal, FallbackRunsWhenTheFirstProgramFailsOrIsAbsent) {
  test::ScratchDir temp;
  const fs::path after_failure = temp.path() / "after failure";
  ASSERT_TRUE(start({"false"}, {"touch", after_failure.string()}).ok());
  EXPECT_TRUE(appears(after_failure));

  const fs::path after_absent = temp.path() / "after absent";
  ASSERT_TRUE(start({"velnor-no-such-program"}, {"touch", after_absent.string()}).ok());
  EXPECT_TRUE(appears(after_absent));

  const fs::path not_needed = temp.path() / "not needed";
  const fs::path first = temp.path() / "first";
  ASSERT_TRUE(start({"touch", first.string()}, {"touch", not_needed.string()}).ok());
  EXPECT_TRUE(appears(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(not_needed));
}

// Showing waits for the programs' answer: a table of what they do and what the writer is told.
TEST(Reveal, RunAnswersWhetherAProgramCouldShowIt) {
  struct Case {
    const char* what;
    Argv first;
    Argv fallback;
    const char* failure;  // nullptr: shown
  } cases[] = {
      {"the file manager shows it", {"true"}, {"false"}, nullptr},
      {"it fails, the fallback shows it", {"false"}, {"true"}, nullptr},
      {"it is absent, the fallback shows it", {"velnor-no-such-program"}, {"true"}, nullptr},
      {"both fail", {"false"}, {"sh", "-c", "exit 3"}, "sh ended with status 3"},
      {"it is absent and the fallback fails", {"velnor-no-such-program"}, {"false"}, "false ended with status 1"},
      {"the fallback is killed", {"false"}, {"sh", "-c", "kill -9 $$"}, "sh was ended by signal 9"},
      {"neither is there", {"velnor-no-such-program"}, {"velnor-no-such-either"},
       "velnor-no-such-either: No such file or directory"},
  };
  for (const auto& c : cases) {
    Status shown = run(c.first, c.fallback);
    if (!c.failure) {
      EXPECT_TRUE(shown.ok()) << c.what << ": " << shown.error().text();
      continue;
    }
    ASSERT_FALSE(shown.ok()) << c.what;
    EXPECT_EQ(shown.error().kind(), Error::Kind::Io) << c.what;
    EXPECT_EQ(shown.error().text(), c.failure) << c.what;
  }
}

TEST(Reveal, AFileManagerThatStaysOpenHasShownIt) {
  // Still running when its time is over: shown, and left to end on its own (away from
  // the test's output, which the runner reads to its end).
  const Argv stays = {"sh", "-c", "exec sleep 2 >/dev/null 2>&1"};
  EXPECT_TRUE(run(stays, {"false"}, std::chrono::milliseconds(50)).ok());
  EXPECT_TRUE(run({"false"}, stays, std::chrono::milliseconds(50)).ok());
}

TEST(Reveal, NeitherProgramStartsIsAnError) {
  Status started = start({"velnor-no-such-program"}, {"velnor-no-such-either"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace velnor::reveal
