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

TEST(Reveal, NeitherProgramStartsIsAnError) {
  Status started = start({"velnor-no-such-program"}, {"velnor-no-such-either"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace velnor::reveal
