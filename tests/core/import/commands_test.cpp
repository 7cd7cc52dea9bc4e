// The seven import commands as the page calls them.
#include "import/commands.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>

#include "data/data_dirs.hpp"
#include "files/raw_zip.hpp"
#include "library/pending.hpp"
#include "support/command_runner.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using testing::put32;

// Builds a raw body: the byte length of `first` in four bytes, then `first`, then `rest`, which
// has no length of its own because it runs to the end. Nesting two calls gives the three parts of
// an unfinished import: framed(meta, framed(read, snapshot)).
std::string framed(const std::string& first, const std::string& rest) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(first.size()));
  return out + first + rest;
}

// Commands find their data folders and the queue of opened files through the runner's services, so
// both are managed in the constructor before a test makes a call. gtest builds a new fixture for
// each test, so neither the queue nor the table carries over.
struct ImportCommands : ::testing::Test {
  test::ScratchDir temp;
  test::CommandRunner runner;

  ImportCommands() {
    runner.services.manage(std::make_shared<DataDirs>(DataDirs::make(temp / "data")));
    runner.services.manage(std::make_shared<Pending>());
    register_import_commands(runner.table);
  }
  // Asks the same DataDirs the commands were given, so a check on this folder looks where a save
  // would write.
  fs::path pending_dir() { return runner.services.state<DataDirs>().pending_imports_dir; }
  Outcome run(Call call) { return runner.run(std::move(call)); }
};

TEST_F(ImportCommands, ReadAChosenFileOrBytes) {
  const fs::path file = temp / "Roman.md";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the command opens it.
  std::ofstream(file, std::ios::binary) << "# Un\r\n\r\nTexte";
  EXPECT_EQ(test::answer_text(run(test::json_call("import_read", {{"path", file.string()}}))),
            R"({"format":"markdown","name":"Roman","text":"# Un\n\nTexte"})");
  // Here the name travels in the body. Its folder and extension are dropped from the answer, the
  // extension counts in any case, and the lone CR becomes a line feed.
  EXPECT_EQ(test::answer_text(run(test::raw_call("import_read_bytes", framed("dir/Notes.TXT", "a\rb")))),
            R"({"format":"text","name":"Notes","text":"a\nb"})");

  const Outcome missing = run(test::json_call("import_read", {{"path", (temp / "absent.docx").string()}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.failure, "disk: No such file or directory");
  // The refusal is the bare code, without the "disk: " that a failed read from disk carries.
  const Outcome refused = run(test::raw_call("import_read_bytes", framed("x.pdf", "%PDF-1.4")));
  EXPECT_EQ(refused.failure, "import:pdf");
}

// What the writer may pick that is no file: each answers at once with the refusal of a
// file that cannot be read. A link to a manuscript is read like the manuscript.
TEST_F(ImportCommands, ReadingWhatIsNoFileIsRefusedAtOnce) {
  const fs::path fifo = temp / "pipe.txt";
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // plain open would never return.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = temp / "socket.md";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path has to fit in sun_path, about a hundred bytes on Linux. A longer one would be cut
  // here, and the socket would stand at another path than the one the case asks for.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A folder whose name ends like a text file, so the extension alone cannot decide that it is
  // readable.
  const fs::path folder = temp / "Chapters.txt";
  fs::create_directory(folder);
  const fs::path text = temp / "Roman.txt";
  std::ofstream(text, std::ios::binary) << "Texte";
  fs::create_symlink(text, temp / "link.txt");

  // Each path comes with its expected refusal. An empty refusal marks the one case that must
  // succeed, the link.
  const std::pair<fs::path, std::string> cases[] = {
      {fifo, "disk: \"" + fifo.string() + "\" is not a regular file"},
      {"/dev/zero", "disk: \"/dev/zero\" is not a regular file"},
      {socket_path, "disk: \"" + socket_path.string() + "\" is not a regular file"},
      {folder, "disk: Is a directory"},
      {temp / "link.txt", ""},
      // The system would open "link.txt" itself, the part before the NUL.
      {(temp / "link.txt").string() + std::string(1, '\0') + ".pdf",
       "bad request: the path \"" + (temp / "link.txt").string() + "\\0.pdf\" holds a NUL character"},
  };
  for (const auto& [path, failure] : cases) {
    SCOPED_TRACE(path.string());
    // The command runs on its own thread so that a blocked open fails the test rather than hanging
    // it. The task takes its own copy of the path.
    auto read = std::async(std::launch::async, [&, path = path] { return run(test::json_call("import_read", {{"path", path.string()}})); });
    // A future from std::async waits for its task when destroyed, so leaving this round with a
    // blocked reader would hang. The pipe is therefore opened for writing first; O_NONBLOCK makes
    // that open fail at once when nobody is reading.
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader of the pipe go
      ADD_FAILURE() << "no answer";
      continue;
    }
    const Outcome outcome = read.get();
    if (failure.empty()) {
      EXPECT_EQ(test::answer_text(outcome), R"({"format":"text","name":"link","text":"Texte"})");
    } else {
      EXPECT_EQ(outcome.failure, failure);
    }
  }
  ::close(listening);
}

TEST_F(ImportCommands, RawBodiesAreRequiredAndFramed) {
  // One byte cannot hold the four-byte length. In "name longer than the body" the nine-byte frame
  // is cut to six: the length still says 5, but only "x." follows.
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
  // The loop takes each case by non-const reference because the call is moved out of it; a case
  // can be run once.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = run(std::move(c.call));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failure, c.failure);
  }
  // The refused save must not even have created the folder.
  EXPECT_FALSE(fs::exists(pending_dir()));
}

TEST_F(ImportCommands, TakeOpenedEmptiesTheQueue) {
  const fs::path a = temp / "a.docx";
  const fs::path b = temp / "b\xFF.md";
  // Both manuscripts have to exist before they are pushed, since a missing path is ignored.
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  auto& pending = runner.services.state<Pending>();
  pending.push(a);
  pending.push(temp / "book.velnor");  // missing: ignored
  pending.push(b);
  // A manuscript whose path is not UTF-8 comes with its bytes replaced.
  EXPECT_EQ(test::answer_json(run(test::json_call("import_take_opened"))),
            Json::array({a.string(), temp.path().string() + "/b\xEF\xBF\xBD.md"}));
  // The first call took the paths out, so the page is not handed the same manuscripts again.
  EXPECT_EQ(test::answer_text(run(test::json_call("import_take_opened"))), "[]");
}

// A real Word manuscript named café.docx in Latin-1 bytes, handed over: the page reads it
// by the text it was given, and its title is its name with the byte it cannot read replaced.
TEST_F(ImportCommands, AManuscriptWhoseNameIsNotUtf8IsReadByTheNameThePageGot) {
  const fs::path latin = temp / std::string("caf\xE9.docx");
  fs::copy_file(fs::path(VELNOR_FIXTURES) / "manuscripts" / "en-footnote.docx", latin);
  auto& pending = runner.services.state<Pending>();
  ASSERT_EQ(pending.push(latin), Pending::QueuedManuscript);
  const Json taken = test::answer_json(run(test::json_call("import_take_opened")));
  ASSERT_EQ(taken, Json::array({temp.path().string() + "/caf\xEF\xBF\xBD.docx"}));
  // The replacement character cannot be turned back into the byte E9, so opening this text as a
  // path would find nothing. The read works because the command still knows which path the text
  // was given for, even though the queue is already empty.
  const Outcome read = run(test::json_call("import_read", {{"path", taken[0]}}));
  ASSERT_TRUE(read.ok) << read.failure;
  const Json source = Json::parse(read.answer.json_text());
  EXPECT_EQ(source["format"], "docx");
  EXPECT_EQ(source["name"], "caf\xEF\xBF\xBD");
  // The same text never handed over names no file.
  const fs::path other = temp / std::string("autre\xE9.docx");
  // The copy has the same content and the same kind of name; the only difference is that it was
  // never pushed.
  fs::copy_file(latin, other);
  EXPECT_EQ(run(test::json_call("import_read", {{"path", temp.path().string() + "/autre\xEF\xBF\xBD.docx"}})).failure,
            "disk: No such file or directory");
}

TEST_F(ImportCommands, PendingImportsRoundTrip) {
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[]");
  const std::string meta = R"({"id":"p1","title":"Roman","fileName":"r.docx","formatKey":"docx","words":3,"points":1})";
  // The explicit size 6 is needed because the snapshot begins with a NUL, which would otherwise
  // end the string at once.
  std::string body = framed(meta, framed(R"({"paragraphs":[]})", std::string("\x00\x01loro", 6)));
  const Outcome saved = run(test::raw_call("import_pending_save", body));
  ASSERT_TRUE(saved.ok) << saved.failure;
  EXPECT_EQ(saved.answer.json_text(), "null");
  // The meta comes back with its keys in the order they were sent, so the text can be compared
  // whole.
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[" + meta + "]");

  const Outcome loaded = run(test::json_call("import_pending_load", {{"id", "p1"}}));
  ASSERT_TRUE(loaded.ok) << loaded.failure;
  ASSERT_TRUE(loaded.answer.is_bytes());
  // A load answers with raw bytes, equal to the saved body, lengths included.
  EXPECT_EQ(std::get<Bytes>(loaded.answer.value), body);

  EXPECT_EQ(run(test::json_call("import_pending_load", {{"id", "p2"}})).failure, "bad request: no pending import \"p2\"");
  // The second drop finds nothing and still succeeds, so the page may repeat it.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_drop", {{"id", "p1"}}))), "null");
  EXPECT_EQ(test::answer_text(run(test::json_call("import_pending_list"))), "[]");
  // The id becomes part of a file name, so one with a slash is refused rather than looked up.
  EXPECT_EQ(run(test::json_call("import_pending_drop", {{"id", "p/1"}})).failure, "bad request: invalid book id \"p/1\"");
}

}  // namespace
}  // namespace velnor
