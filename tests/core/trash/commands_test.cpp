#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <random>

#include "backups/commands.hpp"
#include "data/data_dirs.hpp"
#include "library/library_state.hpp"
#include "trash/commands.hpp"
#include "trash/trash.hpp"
#include "velnor/archive.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

// The trash and backup commands over a real library, dispatched as the page calls them.
struct CommandsFixture : ::testing::Test {
  fs::path root;
  asio::io_context io;
  asio::thread_pool pool{1};
  Services services{io.get_executor(), pool, nullptr};
  CommandTable table;
  DataDirs dirs;

  void SetUp() override {
    std::random_device rd;
    root = fs::temp_directory_path() / ("velnor-trash-cmd-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root / "Velnor");
    Manifest m;
    m.id = "b-7";
    m.title = "Winter";
    m.rest = {{"words", 3}};
    ASSERT_TRUE(archive::write_fresh(root / "Velnor" / "Winter.velnor", m, "snap").ok());
    dirs = DataDirs::make(root / "data");
    auto library = Library::open(root / "Velnor", root / "data" / "library.json");
    ASSERT_TRUE(library.ok());
    services.manage(std::make_shared<DataDirs>(dirs));
    services.manage(std::make_shared<LibraryState>(std::move(*library)));
    register_trash_commands(table);
    register_backups_commands(table);
  }
  void TearDown() override { fs::remove_all(root); }

  Outcome run(const std::string& name, Json args = Json::object()) {
    Call call;
    call.name = name;
    call.window = "main";
    call.args = std::move(args);
    std::optional<Outcome> got;
    EXPECT_TRUE(dispatch_command(table, services, call, [&](Outcome o) { got = std::move(o); }));
    io.run();
    io.restart();
    return std::move(*got);
  }
};

TEST_F(CommandsFixture, TrashListAndRestoreAnswerInTheirKeyOrder) {
  Outcome trashed = run("book_trash", {{"id", "b-7"}});
  ASSERT_TRUE(trashed.ok) << trashed.failure;
  Outcome listed = run("trash_list");
  ASSERT_TRUE(listed.ok);
  const std::string text = listed.answer.json_text();
  EXPECT_EQ(text.rfind(R"([{"id":"b-7","title":"Winter","manifest":{"format":1,"id":"b-7","title":"Winter","words":3},"trashedAt":")", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"(Z","daysLeft":30}])"), std::string::npos) << text;

  Outcome restored = run("trash_restore", {{"id", "b-7"}});
  ASSERT_TRUE(restored.ok) << restored.failure;
  EXPECT_EQ(restored.answer.json_text().rfind(R"({"id":"b-7","path":")", 0), 0u);
  EXPECT_EQ(run("trash_list").answer.json_text(), "[]");

  EXPECT_EQ(run("trash_restore", {{"id", "b-7"}}).failure.rfind("disk: ", 0), 0u);
  EXPECT_EQ(run("book_trash", {{"id", "x y"}}).failure, "bad request: invalid book id \"x y\"");
  EXPECT_TRUE(run("trash_empty").ok);
}

TEST_F(CommandsFixture, KeepBeforeFormatCopiesOnlyListedBooks) {
  Outcome unknown = run("book_keep_before_format", {{"id", "nobody"}, {"schema", 1}});
  EXPECT_EQ(unknown.failure, "no book nobody in the library");
  EXPECT_FALSE(fs::exists(dirs.backups_dir / "nobody"));

  ASSERT_TRUE(run("book_keep_before_format", {{"id", "b-7"}, {"schema", 2}}).ok);
  EXPECT_TRUE(fs::exists(dirs.backups_dir / "b-7" / "before-format-2.velnor"));
}

}  // namespace
}  // namespace velnor
