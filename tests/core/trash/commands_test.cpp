/*
 * Drives the trash and backup commands by name with JSON arguments and checks the exact JSON or
 * failure text that comes back. The fixture writes one real book, opens a library over it, hands
 * the folders and the library to the runner as shared services, and registers both command tables.
 * Each test then sees the effect of one command through the next one, or through the backups
 * folder on disk.
 */
#include <gtest/gtest.h>

#include "backups/commands.hpp"
#include "data/data_dirs.hpp"
#include "library/library_state.hpp"
#include "support/command_runner.hpp"
#include "support/scratch_dir.hpp"
#include "trash/commands.hpp"
#include "trash/trash.hpp"
#include "velnor/archive.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

// The trash and backup commands over a real library, dispatched as the page calls them.
struct CommandsFixture : ::testing::Test {
  test::ScratchDir scratch;
  fs::path root = scratch.path();
  test::CommandRunner runner;
  DataDirs dirs;

  void SetUp() override {
    fs::create_directories(root / "Velnor");
    Manifest m;
    m.id = "b-7";
    m.title = "Winter";
    m.rest = {{"words", 3}};
    // The book must be on disk before the library is opened below, which is how it comes to be
    // listed.
    ASSERT_TRUE(archive::write_fresh(root / "Velnor" / "Winter.velnor", m, "snap").ok());
    dirs = DataDirs::make(root / "data");
    auto library = Library::open(root / "Velnor", root / "data" / "library.json");
    ASSERT_TRUE(library.ok());
    runner.services.manage(std::make_shared<DataDirs>(dirs));
    runner.services.manage(std::make_shared<LibraryState>(std::move(*library)));
    register_trash_commands(runner.table);
    register_backups_commands(runner.table);
  }

  Outcome run(const std::string& name, Json args = Json::object()) { return runner.run(name, std::move(args)); }
};

TEST_F(CommandsFixture, TrashListAndRestoreAnswerInTheirKeyOrder) {
  Outcome trashed = run("book_trash", {{"id", "b-7"}});
  ASSERT_TRUE(trashed.ok) << trashed.failure;
  Outcome listed = run("trash_list");
  ASSERT_TRUE(listed.ok);
  const std::string text = listed.answer.json_text();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // stops at the opening quote of the time, which the test does not choose.
  EXPECT_EQ(text.rfind(R"([{"id":"b-7","title":"Winter","manifest":{"format":1,"id":"b-7","title":"Winter","words":3},"trashedAt":")", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"(Z","daysLeft":30}])"), std::string::npos) << text;

  Outcome restored = run("trash_restore", {{"id", "b-7"}});
  ASSERT_TRUE(restored.ok) << restored.failure;
  EXPECT_EQ(restored.answer.json_text().rfind(R"({"id":"b-7","path":")", 0), 0u);
  EXPECT_EQ(run("trash_list").answer.json_text(), "[]");

  // The first restore took the book out of the trash, so the same call now finds no file and fails
  // as a disk error.
  EXPECT_EQ(run("trash_restore", {{"id", "b-7"}}).failure.rfind("disk: ", 0), 0u);
  EXPECT_EQ(run("book_trash", {{"id", "x y"}}).failure, "bad request: invalid book id \"x y\"");
  // An id too long for a file name names no book and no record.
  EXPECT_EQ(run("trash_restore", {{"id", std::string(300, 'a')}}).failure,
            "not a Velnor book: the trashed file is not a book and its record cannot be read");
  EXPECT_TRUE(run("trash_empty").ok);
}

TEST_F(CommandsFixture, KeepBeforeFormatCopiesOnlyListedBooks) {
  Outcome unknown = run("book_keep_before_format", {{"id", "nobody"}, {"schema", 1}});
  EXPECT_EQ(unknown.failure, "no book nobody in the library");
  // A refused id must not leave even an empty folder behind.
  EXPECT_FALSE(fs::exists(dirs.backups_dir / "nobody"));

  ASSERT_TRUE(run("book_keep_before_format", {{"id", "b-7"}, {"schema", 2}}).ok);
  // The schema number passed in becomes part of the copy's name: 2 gives before-format-2.
  EXPECT_TRUE(fs::exists(dirs.backups_dir / "b-7" / "before-format-2.velnor"));
}

}  // namespace
}  // namespace velnor
