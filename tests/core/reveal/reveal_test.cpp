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

// The desktop names a program for folders when its query prints one; anything else
// (nothing, blanks, a failure, no such query, no answer in time) names none.
TEST(Reveal, AQueryNamesAProgramOnlyWhenItPrintsOne) {
  EXPECT_EQ(folder_program_query(), (Argv{"xdg-mime", "query", "default", "inode/directory"}));
  struct Case {
    const char* what;
    Argv query;
    bool named;
  } cases[] = {
      {"a desktop file", {"sh", "-c", "echo org.gnome.Nautilus.desktop"}, true},
      {"a name without a line end", {"printf", "thunar.desktop"}, true},
      {"nothing", {"true"}, false},
      {"blanks and line ends", {"printf", " \n\t\r\n"}, false},
      {"a name, then a failure", {"sh", "-c", "echo pcmanfm.desktop; exit 2"}, false},
      {"no such query", {"velnor-no-such-program"}, false},
      {"no answer in time", {"sh", "-c", "exec sleep 5"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_a_program(c.query, std::chrono::milliseconds(300)), c.named) << c.what;
}

// Without a program for folders the fallback would hand the folder to a browser: it is
// not tried, and the writer hears why.
TEST(Reveal, TheFallbackWaitsForTheDesktopToNameAProgram) {
  test::ScratchDir temp;
  const Argv names = {"sh", "-c", "echo org.gnome.Nautilus.desktop"};
  const Argv names_none = {"true"};
  const fs::path opened = temp.path() / "opened";
  const Argv fallback = {"touch", opened.string()};

  Status none = run({"false"}, fallback, kAnswerTime, names_none);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), Error::Kind::Io);
  EXPECT_EQ(none.error().text(), "false ended with status 1; the desktop names no program for folders");
  EXPECT_FALSE(fs::exists(opened));
  Status absent = run({"velnor-no-such-program"}, fallback, kAnswerTime, names_none);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().text(), "velnor-no-such-program: No such file or directory; the desktop names no program for folders");
  EXPECT_FALSE(fs::exists(opened));

  EXPECT_TRUE(run({"false"}, fallback, kAnswerTime, names).ok());
  EXPECT_TRUE(fs::exists(opened));
  fs::remove(opened);
  // The file manager shows it: the desktop is not asked.
  EXPECT_TRUE(run({"true"}, fallback, kAnswerTime, {"velnor-no-such-program"}).ok());
  EXPECT_FALSE(fs::exists(opened));

  // Started without waiting: the same rule in the waiting thread, and in place of a first
  // program that cannot start.
  const fs::path later = temp.path() / "later";
  ASSERT_TRUE(start({"false"}, {"touch", later.string()}, names).ok());
  EXPECT_TRUE(appears(later));
  const fs::path never = temp.path() / "never";
  ASSERT_TRUE(start({"false"}, {"touch", never.string()}, names_none).ok());
  Status cannot = start({"velnor-no-such-program"}, {"touch", never.string()}, names_none);
  ASSERT_FALSE(cannot.ok());
  EXPECT_EQ(cannot.error().kind(), Error::Kind::Io);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(never));
}

TEST(Reveal, NeitherProgramStartsIsAnError) {
  Status started = start({"velnor-no-such-program"}, {"velnor-no-such-either"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace velnor::reveal
