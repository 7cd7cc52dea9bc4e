/*
 * Runs the journal commands through a command table, on a scratch folder, and checks both their
 * answers and the files they leave. The fixture puts a DataDirs for that folder among the services
 * and registers the commands. An append carries raw bytes with the book id in a header, while read
 * and trim take JSON arguments. A read answers with the framed records, followed by the name of a
 * copy if that read had to keep one aside.
 */
#include "journal/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "data/data_dirs.hpp"
#include "ipc/framings.hpp"
#include "journal/journal.hpp"
#include "support/command_runner.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

// A new fixture is built for each test, so no journal carries over. The scratch folder is declared
// before the runner, so it is there first and goes last.
struct JournalCommands : ::testing::Test {
  test::ScratchDir temp;
  test::CommandRunner runner;

  JournalCommands() {
    runner.services.manage(std::make_shared<DataDirs>(DataDirs::make(temp.path())));
    register_journal_commands(runner.table);
  }
  fs::path dir() { return runner.services.state<DataDirs>().journal_dir; }
  Outcome run(Call call) { return runner.run(std::move(call)); }

  // No header and an empty header are different cases: std::nullopt ends as a missing header, ""
  // as an invalid book id.
  static Call append_call(std::optional<std::string> header, std::string body, bool raw = true) {
    Call c = test::raw_call("journal_append", std::move(body));
    c.raw = raw;
    if (header) c.headers["book-id"] = *header;
    return c;
  }
};

// Two checks stand in a row. Control and non-ASCII bytes make the header count as missing; what
// passes, such as a tab, is then refused as a book id and shown escaped.
TEST_F(JournalCommands, AppendRefusals) {
  struct Case {
    const char* what;
    Call call;
    const char* failure;
  } cases[] = {
      {"no header", append_call(std::nullopt, "u"), "bad request: missing header book-id"},
      {"control byte in header", append_call(std::string("b\x01"), "u"), "bad request: missing header book-id"},
      {"non-ASCII header", append_call(std::string("b\xc3\xa9"), "u"), "bad request: missing header book-id"},
      {"JSON body", append_call(std::string("b1"), "{}", false), "bad request: expected raw bytes"},
      {"empty id", append_call(std::string(""), "u"), "bad request: invalid book id \"\""},
      {"slash", append_call(std::string("../b"), "u"), "bad request: invalid book id \"../b\""},
      {"dot", append_call(std::string("b.x"), "u"), "bad request: invalid book id \"b.x\""},
      {"tab passes the header check", append_call(std::string("b\t"), "u"), "bad request: invalid book id \"b\\t\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = run(std::move(c.call));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failure, c.failure);
  }
  // Refused appends must not even create the journal folder.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(JournalCommands, AppendReadTrimRoundTrip) {
  for (const char* u : {"first", "second", "third"}) {
    Outcome out = run(append_call(std::string("b1"), u));
    ASSERT_TRUE(out.ok) << out.failure;
    EXPECT_FALSE(out.answer.is_bytes());
  }
  Outcome read = run(test::json_call("journal_read", {{"id", "b1"}}));
  ASSERT_TRUE(read.ok) << read.failure;
  ASSERT_TRUE(read.answer.is_bytes());
  EXPECT_EQ(std::get<Bytes>(read.answer.value), ipc::frame_records({"first", "second", "third"}));

  ASSERT_TRUE(run(test::json_call("journal_trim", {{"id", "b1"}, {"count", 2}})).ok);
  // Reads the file directly rather than through the command: dropping the 2 oldest of three
  // records leaves "third".
  EXPECT_EQ(journal::read(dir(), "b1")->records, std::vector<std::string>{"third"});
  // A count beyond the one record left is no error; it empties the journal, and the file is
  // deleted.
  ASSERT_TRUE(run(test::json_call("journal_trim", {{"id", "b1"}, {"count", 9}})).ok);
  EXPECT_FALSE(fs::exists(journal::journal_path(dir(), "b1")));

  Outcome empty = run(test::json_call("journal_read", {{"id", "b1"}}));
  ASSERT_TRUE(empty.ok);
  // A journal that is gone still reads as a success, with four zero bytes rather than an empty
  // answer.
  EXPECT_EQ(std::get<Bytes>(empty.answer.value), std::string(4, '\0'));
}

// The page learns of a copy kept aside from the answer itself: the copy's file name
// follows the records.
TEST_F(JournalCommands, AReadThatKeptACopyNamesIt) {
  ASSERT_TRUE(run(append_call(std::string("b1"), "first")).ok);
  {
    std::ofstream tail(journal::journal_path(dir(), "b1"), std::ios::binary | std::ios::app);
    // The first four bytes are a little-endian length of 2147483647, but only five bytes follow,
    // so the record runs past the end. The length of 9 counts both pieces.
    tail.write("\xff\xff\xff\x7f" "lost?", 9);
  }
  Outcome read = run(test::json_call("journal_read", {{"id", "b1"}}));
  ASSERT_TRUE(read.ok) << read.failure;
  const std::string answer = std::get<Bytes>(read.answer.value);
  const std::string records = ipc::frame_records({"first"});
  // Must hold before the name is cut out below, as it proves that something follows the records.
  ASSERT_GT(answer.size(), records.size());
  EXPECT_EQ(answer.substr(0, records.size()), records);
  const std::string name = answer.substr(records.size());
  EXPECT_TRUE(name.starts_with("b1.kept-") && name.ends_with(".journal")) << name;
  EXPECT_TRUE(fs::is_regular_file(dir() / name));

  // The first read cut the damaged end off, so this one finds only whole records and names no
  // copy.
  Outcome again = run(test::json_call("journal_read", {{"id", "b1"}}));
  EXPECT_EQ(std::get<Bytes>(again.answer.value), records) << "nothing more to keep";
}

TEST_F(JournalCommands, ReadAndTrimCheckTheirArguments) {
  EXPECT_FALSE(run(test::json_call("journal_trim", {{"id", "b1"}, {"count", -1}})).ok);
  EXPECT_FALSE(run(test::json_call("journal_trim", {{"id", "b1"}})).ok);
  Outcome bad = run(test::json_call("journal_read", {{"id", "a/b"}}));
  EXPECT_EQ(bad.failure, "bad request: invalid book id \"a/b\"");
}

}  // namespace
}  // namespace velnor
