// The seven import commands as the page calls them.
#include "import/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "data/data_dirs.hpp"
#include "files/raw_zip.hpp"
#include "library/pending.hpp"
#include "support/command_runner.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using testing::put32;

std::string framed(const std::string& first, const std::string& rest) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(first.size()));
  return out + first + rest;
}

struct ImportCommands : ::testing::Test {
  test::ScratchDir temp;
  test::CommandRunner runner;

  ImportCommands() {
    runner.services.manage(std::make_shared<DataDirs>(DataDirs::make(temp / "data")));
    runner.services.manage(std::make_shared<Pending>());
    register_import_commands(runner.table);
  }
  fs::path pending_dir() { return runner.services.state<DataDirs>().pending_imports_dir; }
  Outcome run(Call call) { return runner.run(std::move(call)); }
};

TEST_F(ImportCommands, ReadAChosenFileOrBytes) {
  const fs::path file = temp / "Roman.md";
  std::ofstream(file, std::ios::binary) << "# Un\r\n\r\nTexte";
  EXPECT_EQ(test::answer_text(run(test::json_call("import_read", {{"path", file.string()}}))),
            R"({"format":"markdown","name":"Roman","text":"# Un\n\nTexte"})");
  EXPECT_EQ(test::answer_text(run(test::raw_call("import_read_bytes", framed("dir/Notes.TXT", "a\rb")))),
            R"({"format":"text","name":"Notes","text":"a\nb"})");

  const Outcome missing = run(test::json_call("import_read", {{"path", (temp / "absent.docx").string()}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.failure, "disk: No such file or directory");
  const Outcome refused = run(test::raw_call("import_read_bytes", framed("x.pdf", "%PDF-1.4")));
  EXPECT_EQ(refused.failure, "import:pdf");
}

TEST_F(ImportCommands, RawBodiesAreRequiredAndFramed) {
  struct Case {
    const char* what;
    Call call;
    const char* failure;
  } cases[] = {
      {"read bytes given JSON", test::json_call("import_read_bytes", {{"name", "x.txt"}}), "bad request: expected raw bytes"},
      {"pending save given JSON", test::json_call("import_pending_save", {{"id", "a"}}), "bad request: expected raw bytes"},
      {"read bytes too short", test::raw_call("import_read_bytes", "\x01"), "bad request: message too short"},
      {"name longer than the body", test::raw_call("import_read_bytes", framed("x.txt", "").substr(0, 6)), "bad request: name longer than the message"},
      {"name not UTF-8", test::raw_call("import_read_bytes", framed("caf\xE9.txt", "x")), "bad request: the name is not UTF-8"},
      {"read without a path", test::json_call("import_read", Json::object()), "invalid args `path` for command `import_read`: command import_read missing required key path"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = run(std::move(c.call));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failure, c.failure);
  }
  EXPECT_FALSE(fs::exists(pending_dir()));
}

TEST_F(ImportCommands, TakeOpenedEmptiesTheQueue) {
  const fs::path a = temp / "a.docx";
  const fs::path b = temp / "b\xFF.md";
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  auto& pending = runner.services.state<Pending>();
  pending.push(a);
  pending.push(temp / "book.velnor");  // missing: ignored
  // A manuscript whose path is not UTF-8 is never queued (it is named on standard error).
  ::testing::internal::CaptureStderr();
  pending.push(b);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::answer_json(run(test::json_call("import_take_opened"))), Json::array({a.string()}));
  EXPECT_EQ(test::answer_text(run(test::json_call("import_take_opened"))), "[]");
}

TEST_F(ImportCommands, PendingImportsRoundTrip) {
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[]");
  const std::string meta = R"({"id":"p1","title":"Roman","fileName":"r.docx","formatKey":"docx","words":3,"points":1})";
  std::string body = framed(meta, framed(R"({"paragraphs":[]})", std::string("\x00\x01loro", 6)));
  const Outcome saved = run(test::raw_call("import_pending_save", body));
  ASSERT_TRUE(saved.ok) << saved.failure;
  EXPECT_EQ(saved.answer.json_text(), "null");
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[" + meta + "]");

  const Outcome loaded = run(test::json_call("import_pending_load", {{"id", "p1"}}));
  ASSERT_TRUE(loaded.ok) << loaded.failure;
  ASSERT_TRUE(loaded.answer.is_bytes());
  EXPECT_EQ(std::get<Bytes>(loaded.answer.value), body);

  EXPECT_EQ(run(test::json_call("import_pending_load", {{"id", "p2"}})).failure, "bad request: no pending import \"p2\"");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_drop", {{"id", "p1"}}))), "null");
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[]");
  EXPECT_EQ(run(test::json_call("import_pending_drop", {{"id", "p/1"}})).failure, "bad request: invalid book id \"p/1\"");
}

}  // namespace
}  // namespace velnor
