/*
 * Drives the library commands by name, as the application's pages would, against a library folder
 * made for each test. Raw commands take one binary body in which lengths and counts are four-byte
 * numbers; JSON commands take named arguments. Either way the result is an Outcome holding
 * success, a failure text and an answer of JSON or bytes. The tests check exact failure texts and
 * compare the book file's bytes before and after, so a refused command is shown to have changed
 * nothing. Commands of one test share the library, the pending paths and the body parts, so their
 * order matters.
 */
#include "library/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "data/data_dirs.hpp"
#include "ipc/body_parts.hpp"
#include "library/library_state.hpp"
#include "library/library_test_support.hpp"
#include "library/pending.hpp"
#include "library/sha256.hpp"
#include "support/command_runner.hpp"
#include "support/file_bytes.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using test::answer_json;
using test::answer_text;
using test::manifest;
using test::kA;
using test::kB;
using test::write_book;

// Writes the low 32 bits of n, lowest byte first: 1 becomes 01 00 00 00 and 1000 (0x3E8) becomes
// E8 03 00 00. Higher bits are dropped, so lengths must stay below 4 GiB.
std::string u32(std::size_t n) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  return s;
}
// A field preceded by its byte length, so it may hold any bytes, zeros included; part("mine") is
// 04 00 00 00 followed by the four letters.
std::string part(const std::string& b) { return u32(b.size()) + b; }

// The body of book_create and book_save: only the manifest has a length, and the snapshot is
// whatever follows it. The forms with entries need a length on the snapshot too, since a count and
// the entries come after it.
std::string book_body(const std::string& manifest_json, const std::string& snapshot) {
  return part(manifest_json) + snapshot;
}

// Googletest builds a new fixture for each test, so no book, pending path or half-sent body passes
// from one test to the next.
struct LibraryCommands : ::testing::Test {
  // Members are destroyed in reverse order, so the runner and the services it holds go before the
  // place whose folders they use.
  test::LibraryPlace place;
  test::CommandRunner runner;
  // A reference into the runner, so it has to be declared after it.
  Services& services = runner.services;

  LibraryCommands() {
    // Shared, because the services keep it while the constructor still reads the backups folder
    // from it below.
    auto dirs = std::make_shared<DataDirs>(DataDirs::make(place.data));
    services.manage(dirs);
    auto library = Library::open(place.root, place.index);
    // A constructor returns no value, so the ASSERT_ macros, which return on failure, cannot be
    // used here.
    EXPECT_TRUE(library.ok());
    // Set before the library is moved into its state. The tests on copies look for them in this
    // folder, under the book's id.
    library->set_backups_dir(dirs->backups_dir);
    services.manage(std::make_shared<LibraryState>(std::move(library).value()));
    services.manage(std::make_shared<Pending>());
    services.manage(std::make_shared<ipc::BodyParts>());
    register_library_commands(runner.table);
  }

  Outcome run(Call call) { return runner.run(std::move(call)); }
  Outcome json(std::string name, Json args = Json::object()) { return runner.run(std::move(name), std::move(args)); }
  // Sends the body as raw bytes, without arguments or headers; a test that needs headers builds
  // its Call by hand.
  Outcome raw(std::string name, std::string body) { return runner.run(test::raw_call(std::move(name), std::move(body))); }
};

TEST_F(LibraryCommands, CreateListAndTheEntryForm) {
  // The keys are sent in another order than they come back in: the answer puts format, id and
  // title first, then createdAt and words. The exact text is compared, so a change in key order or
  // in the entry's fields shows here.
  Outcome created = raw("book_create", book_body(R"({"title":"Night","id":")" + kA +
                                                     R"(","format":1,"words":3,"createdAt":"t"})",
                                                 "snap"));
  const std::string path = (place.root / "Night.velnor").string();
  EXPECT_EQ(answer_text(created), R"({"id":")" + kA + R"(","path":")" + path + R"(","manifest":{"format":1,"id":")" +
                               kA + R"(","title":"Night","createdAt":"t","words":3},"missing":false,"tooNew":false})");
  // The copy carries the same id inside. Listing must tell the two files apart: the first entry
  // keeps kA and the other gets an id of its own.
  fs::copy_file(place.root / "Night.velnor", place.root / "Night copy.velnor");
  Json listed = answer_json(json("library_list"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], kA);
  EXPECT_NE(listed[1]["id"], kA);
  EXPECT_EQ(answer_json(json("library_folder")), place.root.string());
}

TEST_F(LibraryCommands, RawBodiesAreRefusedBeforeAnythingIsWritten) {
  // A call with JSON arguments and no raw body, to show that the kind of body is checked.
  Call as_json;
  as_json.name = "book_save";
  as_json.args = {{"id", kA}};
  EXPECT_EQ(run(as_json).failure, "bad request: expected raw bytes");
  // One byte is less than the four of the manifest's length, so the reading stops before any
  // manifest is looked at.
  EXPECT_EQ(raw("book_create", "\x01").failure, "bad request: message too short");
  const std::string m = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  // The manifest is whole, but the body ends where the snapshot's length should begin.
  EXPECT_EQ(raw("book_save_with_entries", part(m)).failure, "bad request: message too short for the snapshot");
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(raw("book_create", book_body(R"({"format":1,"id":"x"})", "")).failure.rfind("manifest: ", 0), 0u);
  EXPECT_EQ(json("library_list").answer.json_text(), "[]");
  EXPECT_TRUE(fs::is_empty(place.root));
}

TEST_F(LibraryCommands, SaveOpenRenameDuplicateAndEntries) {
  const std::string m = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  ASSERT_TRUE(raw("book_create", book_body(m, "s0")).ok);
  EXPECT_EQ(answer_json(json("book_entry_names", {{"id", kA}})), Json::array());

  // The layout of a save with entries: manifest, snapshot, the number of entries, then a name and
  // its bytes for each one. Here the count is 1, followed by the journal's name and "mine".
  std::string save = part(m) + part("s1") + u32(1) + part("journals/me.loro") + part("mine");
  Json saved = answer_json(raw("book_save_with_entries", save));
  EXPECT_EQ(saved["manifest"]["title"], "Night");
  EXPECT_EQ(answer_json(json("book_entry_names", {{"id", kA}})), Json::array({"journals/me.loro"}));
  Outcome entry = json("book_entry_read", {{"id", kA}, {"name", "journals/me.loro"}});
  ASSERT_TRUE(entry.answer.is_bytes());
  EXPECT_EQ(std::get<Bytes>(entry.answer.value), "mine");
  // The manifest is a part of the book file but no entry to be read by name, so the name itself is
  // refused.
  EXPECT_EQ(json("book_entry_read", {{"id", kA}, {"name", "manifest.json"}}).failure,
            "bad request: invalid entry name \"manifest.json\"");

  // Pictures are saved as entries of their own and listed only when asked for.
  const std::string picture = "assets/sha256-" + sha256_hex("PNG bytes");
  // This save names only the picture. The journal saved earlier is still listed below, so entries
  // that a save does not mention are carried over.
  std::string with_picture = part(m) + part("s1") + u32(1) + part(picture) + part("PNG bytes");
  ASSERT_TRUE(raw("book_save_with_entries", with_picture).ok);
  EXPECT_EQ(answer_json(json("book_entry_names", {{"id", kA}})), Json::array({"journals/me.loro"}));
  EXPECT_EQ(answer_json(json("book_entry_names", {{"id", kA}, {"kind", "assets"}})), Json::array({picture}));
  EXPECT_EQ(answer_json(json("book_entry_names", {{"id", kA}, {"kind", "journals"}})), Json::array({"journals/me.loro"}));
  // A kind that is not known is an error, not an empty list, so a mistyped kind cannot pass for a
  // book without entries.
  EXPECT_EQ(json("book_entry_names", {{"id", kA}, {"kind", "all"}}).failure, "bad request: unknown entry kind \"all\"");
  EXPECT_EQ(std::get<Bytes>(json("book_entry_read", {{"id", kA}, {"name", picture}}).answer.value), "PNG bytes");

  ASSERT_TRUE(raw("book_save", book_body(m, "s2")).ok);
  Outcome opened = json("book_open", {{"id", kA}});
  ASSERT_TRUE(opened.ok) << opened.failure;
  EXPECT_EQ(std::get<Bytes>(opened.answer.value), "s2");
  runner.pool.join();  // nothing of the opening runs on the pool, but make sure
  EXPECT_FALSE(fs::is_empty(services.state<DataDirs>().backups_dir / kA));  // copied at opening

  Json renamed = answer_json(json("book_rename", {{"id", kA}, {"title", "Day"}}));
  EXPECT_EQ(renamed["path"], (place.root / "Day.velnor").string());
  // The title is already that of the renamed book, so the file gets the next free name, "Day
  // 2.velnor". The time passed as now becomes the copy's createdAt.
  Json copy = answer_json(json("book_duplicate", {{"id", kA}, {"title", "Day"}, {"now", "2026-01-01T00:00:00.000Z"}}));
  EXPECT_EQ(copy["path"], (place.root / "Day 2.velnor").string());
  EXPECT_EQ(copy["manifest"]["createdAt"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(json("book_rename", {{"id", kA}}).ok, false);  // argument checked first
  EXPECT_EQ(json("book_reveal", {{"id", "nope"}}).failure, "no book nope in the library");
}

// A long book's save comes in parts: the file is rewritten only when the last has come,
// and a save broken or left midway leaves the book as last saved.
TEST_F(LibraryCommands, ASaveInPartsWritesTheBookOnlyWhenItsLastPartHasCome) {
  const std::string m = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  ASSERT_TRUE(raw("book_create", book_body(m, "s0")).ok);
  const fs::path path = place.root / "Night.velnor";
  // Sends one piece of a body. The headers name the book, the body the piece belongs to, its index
  // from 0, the number of pieces, and the size of the whole body rather than of the piece.
  const auto part_of = [&](const std::string& save, const std::string& body, std::size_t index, std::size_t count,
                           std::size_t size, const std::string& book) {
    Call call = test::raw_call("book_save_part", body);
    call.headers = {{"book-id", book}, {"body-id", save}, {"part", std::to_string(index)},
                    {"parts", std::to_string(count)}, {"size", std::to_string(size)}};
    return run(std::move(call));
  };
  // The body cut into `count` parts; every part but the last must be taken without a write.
  const auto send_but_last = [&](const std::string& save, const std::string& body, std::size_t count,
                                 const std::string& book = kA) {
    // Rounded up, so the last part is never longer than the others: 10 bytes in 4 parts give a
    // step of (10 + 3) / 4 = 3 and parts of 3, 3, 3 and 1. The body must hold at least (count - 1)
    // * step bytes, because substr throws when it starts past the end.
    const std::size_t step = (body.size() + count - 1) / count;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      Outcome taken = part_of(save, body.substr(i * step, step), i, count, body.size(), book);
      // A failed ASSERT_ here leaves only this lambda; the test itself goes on.
      ASSERT_TRUE(taken.ok) << taken.failure;
      EXPECT_EQ(taken.answer.json_text(), "null");
    }
  };
  // Uses the same step as the sender of the earlier parts, so the pieces join exactly. The outcome
  // is returned unchecked, since some callers expect a refusal.
  const auto last_of = [&](const std::string& save, const std::string& body, std::size_t count,
                           const std::string& book = kA) {
    const std::size_t step = (body.size() + count - 1) / count;
    return part_of(save, body.substr((count - 1) * step), count - 1, count, body.size(), book);
  };

  const std::string save = part(m) + part(std::string(1000, 'n')) + u32(1) + part("journals/me.loro") + part("mine");
  const std::string before = test::read_bytes(path);
  send_but_last("s1", save, 4);
  // Three of the four parts have been taken, yet the file is still byte for byte what it was.
  EXPECT_EQ(test::read_bytes(path), before);
  Json saved = answer_json(last_of("s1", save, 4));
  EXPECT_EQ(saved["id"], kA);
  EXPECT_EQ(std::get<Bytes>(json("book_open", {{"id", kA}}).answer.value), std::string(1000, 'n'));
  EXPECT_EQ(std::get<Bytes>(json("book_entry_read", {{"id", kA}, {"name", "journals/me.loro"}}).answer.value), "mine");

  // Broken midway (a part skipped), or left for a new save: the book stays as last saved.
  const std::string again = part(m) + part(std::string(1000, 'z')) + u32(0);
  const std::string saved_once = test::read_bytes(path);
  // A body under a new id, with another snapshot and no entries, shows that a finished save does
  // not stand in the way of the next. The file it writes is what every later refusal is compared
  // with.
  send_but_last("s2", again, 4);
  EXPECT_EQ(last_of("s2", again, 4).ok, true);  // whole: written
  const std::string saved_twice = test::read_bytes(path);
  EXPECT_NE(saved_twice, saved_once);
  // Part 0 is taken, then part 2 comes where part 1 was due. That refusal also drops what had been
  // gathered: the part 1 sent afterwards finds nothing to follow, so the page has to begin again
  // from part 0.
  ASSERT_TRUE(part_of("s3", save.substr(0, 10), 0, 3, save.size(), kA).ok);
  EXPECT_EQ(part_of("s3", save.substr(10), 2, 3, save.size(), kA).failure, "bad request: part 2 of body s3 came before part 1");
  EXPECT_EQ(part_of("s3", save.substr(10), 1, 3, save.size(), kA).failure,
            "bad request: part 1 of body s3 came without the parts before it");
  // Both bodies are for the same book and both lack their last part. The start of s5 puts s4
  // aside, so s4's last part, index 2, is refused although all its parts were sent in order.
  send_but_last("s4", save, 3);
  send_but_last("s5", again, 3);  // s4 abandoned
  EXPECT_EQ(last_of("s4", save, 3).failure, "bad request: part 2 of body s4 came without the parts before it");
  EXPECT_EQ(test::read_bytes(path), saved_twice);
  EXPECT_EQ(std::get<Bytes>(json("book_open", {{"id", kA}}).answer.value), std::string(1000, 'z'));

  // Whole bodies that are not this book's save are refused, the file left alone.
  const std::string other = R"({"format":1,"id":")" + kB + R"(","title":"Day"})";
  // The headers say kA while the manifest inside says kB. The manifest can be read only from the
  // joined body, so the first part is taken and the refusal comes with the last.
  send_but_last("s6", part(other) + part("x") + u32(0), 2);
  EXPECT_EQ(last_of("s6", part(other) + part("x") + u32(0), 2).failure,
            "bad request: the parts sent for book " + kA + " hold the manifest of book " + kB);
  // This body ends after the snapshot. Its parts arrive whole and in order, so it is the reading
  // of the joined body that refuses it, for want of the four bytes of the count.
  send_but_last("s7", part(m) + part("x"), 2);
  EXPECT_EQ(last_of("s7", part(m) + part("x"), 2).failure, "bad request: message too short for the entry count");
  EXPECT_EQ(test::read_bytes(path), saved_twice);
  EXPECT_EQ(run(test::json_call("book_save_part", {{"id", kA}})).failure, "bad request: expected raw bytes");
}

TEST_F(LibraryCommands, ABookIsCreatedWithItsFirstEntries) {
  const std::string m = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  // A name no book may hold refuses the whole creation: no file is left behind.
  Outcome refused = raw("book_create_with_entries", part(m) + part("s0") + u32(1) + part("../out.json") + part("{}"));
  EXPECT_EQ(refused.failure, "bad request: invalid entry name \"../out.json\"");
  EXPECT_TRUE(fs::is_empty(place.root));

  // The same id and title as in the refused creation, which shows that the refusal left no trace
  // that would block a second try.
  Json created = answer_json(raw("book_create_with_entries", part(m) + part("s0") + u32(1) + part("index/manuscript.json") + part("{\"v\":1}")));
  EXPECT_EQ(created["manifest"]["title"], "Night");
  Outcome opened = json("book_open", {{"id", kA}});
  ASSERT_TRUE(opened.ok) << opened.failure;
  EXPECT_EQ(std::get<Bytes>(opened.answer.value), "s0");
  EXPECT_EQ(std::get<Bytes>(json("book_entry_read", {{"id", kA}, {"name", "index/manuscript.json"}}).answer.value), "{\"v\":1}");
  // The book is new or nothing: a second creation under the same id is refused.
  EXPECT_EQ(raw("book_create_with_entries", part(m) + part("s1") + u32(0)).failure, "bad request: a book " + kA + " already exists");
}

// The index a page writes once it has read a book that had none: the file keeps its
// manifest, snapshot and other entries, the library lists it as before, no copy is kept;
// a book whose file changed, went or is read-only is left alone, and a failed write
// leaves the file as it was.
TEST_F(LibraryCommands, TheIndexOfABookIsWrittenLeavingTheRestAsItWas) {
  const std::string snap_sha256 = "1c27324f013705cbf0c49f3d3bb103c7069ed5988889d426c10cfc25684f0a31";
  // The body is the index itself, with no length before it; the book and the digest of the
  // snapshot it was made from travel as headers.
  const auto write_index = [&](const std::string& id, const std::string& digest, const std::string& index) {
    Call call = test::raw_call("book_index_write", index);
    call.headers["book-id"] = id;
    call.headers["snapshot-sha256"] = digest;
    return run(std::move(call));
  };
  const fs::path path = place.root / "Night.velnor";
  Manifest m = manifest(kA, "Night");
  // Fields beyond format, id and title, given values that a write could easily touch. The manifest
  // is compared whole after the write, so a new updatedAt or word count would show.
  m.rest["updatedAt"] = "2026-01-02T03:04:05.000Z";
  m.rest["words"] = 81234;
  write_book(path, m, "snap", {{"journals/me.loro", "mine"}, {"notes/plan.txt", "plan"}, {"index/manuscript.json", "damaged"}});
  // Taken before any index is written, to be compared with the listing after it; it also makes the
  // library know the file, which was put in the folder directly.
  const Json listed = answer_json(json("library_list"));
  const std::string before = test::read_bytes(path);

  // A reason for leaving the book alone: make brings the condition about, and digest is what the
  // caller then sends.
  struct LeftAlone {
    const char* why;
    std::function<void()> make;
    std::string digest;
  };
  // The order matters, because the rows share one file. Once write permission is gone it stays
  // gone until after the loop, so the row with another digest must run first to prove its own
  // reason.
  const std::vector<LeftAlone> alone = {
      {"another snapshot", [] {}, std::string(64, '0')},
      {"a read-only file", [&] { fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove); }, snap_sha256},
  };
  for (const auto& c : alone) {
    c.make();
    // Being left alone is no failure: the command succeeds and answers false, which a page can
    // tell from the error it gets for a bad request.
    Outcome left = write_index(kA, c.digest, "{\"v\":1}");
    ASSERT_TRUE(left.ok) << c.why << ": " << left.failure;
    EXPECT_EQ(answer_json(left), false) << c.why;
    EXPECT_EQ(test::read_bytes(path), before) << c.why;
  }
  // Without this the write below would be left alone for the same reason as the last row.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);

  Outcome written = write_index(kA, snap_sha256, "{\"v\":1}");
  ASSERT_TRUE(written.ok) << written.failure;
  EXPECT_EQ(answer_json(written), true);
  EXPECT_EQ(std::get<Bytes>(json("book_entry_read", {{"id", kA}, {"name", "index/manuscript.json"}}).answer.value), "{\"v\":1}");
  EXPECT_EQ(std::get<Bytes>(json("book_entry_read", {{"id", kA}, {"name", "journals/me.loro"}}).answer.value), "mine");
  // Read straight from the file, past the library, so the check does not rest on what the library
  // holds in memory.
  auto read = archive::read(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->bytes, "snap");
  EXPECT_EQ(read->manifest, m);
  EXPECT_EQ(answer_json(json("library_list")), listed);
  // Lets any work still on the pool finish first; otherwise a copy made late could escape the
  // check below. The folder may be absent or empty, and either one means that no copy was kept.
  runner.pool.join();
  const fs::path copies = services.state<DataDirs>().backups_dir / kA;
  EXPECT_FALSE(fs::exists(copies) && !fs::is_empty(copies));

  // Refused before anything is read.
  EXPECT_EQ(write_index(kA, "ABC", "{}").failure, "bad request: missing header snapshot-sha256");
  EXPECT_EQ(write_index("nope", snap_sha256, "{}").failure, "no book nope in the library");
  Call as_json;
  as_json.name = "book_index_write";
  as_json.headers = {{"book-id", kA}, {"snapshot-sha256", snap_sha256}};
  EXPECT_EQ(run(as_json).failure, "bad request: expected raw bytes");

  // A file whose other entries cannot all be carried is refused whole.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 300; ++i) many.emplace_back("notes/" + std::to_string(i), "n");
  write_book(path, m, "snap", many);
  const std::string crowded = test::read_bytes(path);
  // Here the outcome is a failure, unlike the cases above that succeed with false, and the file is
  // again compared byte for byte.
  EXPECT_FALSE(write_index(kA, snap_sha256, "{}").ok);
  EXPECT_EQ(test::read_bytes(path), crowded);

  fs::remove(path);
  // The library still lists the book, so the id is found, but its file is gone. The answer is
  // false, and no file holding only an index may appear in its place.
  Outcome gone = write_index(kA, snap_sha256, "{}");
  ASSERT_TRUE(gone.ok) << gone.failure;
  EXPECT_EQ(answer_json(gone), false);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LibraryCommands, OpenOfATooNewBookMakesNoBackup) {
  // The last argument is the manifest's format, one above the highest that can be opened.
  write_book(place.root / "New.velnor", manifest(kA, "New", 2));
  // The file was put in the folder directly, so a listing must find it before its id can be
  // opened.
  ASSERT_TRUE(json("library_list").ok);
  EXPECT_EQ(json("book_open", {{"id", kA}}).failure, "this book uses format 2, this Velnor knows up to 1");
  EXPECT_FALSE(fs::exists(services.state<DataDirs>().backups_dir / kA));
}

TEST_F(LibraryCommands, ReadingABookAnswersItsSnapshotAndKeepsNoCopy) {
  const std::string m = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  ASSERT_TRUE(raw("book_create", book_body(m, "s0")).ok);
  ASSERT_TRUE(raw("book_save", book_body(m, "s1")).ok);
  const fs::path copies = services.state<DataDirs>().backups_dir / kA;
  // Repeated so that a copy kept on any of the readings, not just the first, would be found
  // afterwards.
  for (int i = 0; i < 12; ++i) {
    Outcome read = json("book_read", {{"id", kA}});
    ASSERT_TRUE(read.ok) << read.failure;
    ASSERT_TRUE(read.answer.is_bytes());
    EXPECT_EQ(std::get<Bytes>(read.answer.value), "s1");
  }
  runner.pool.join();
  EXPECT_FALSE(fs::exists(copies) && !fs::is_empty(copies));
  // Opening it in the window still keeps its copy.
  ASSERT_TRUE(json("book_open", {{"id", kA}}).ok);
  // The same folder that stayed empty through twelve readings now holds a copy, which shows that
  // the check above looked in the right place.
  EXPECT_FALSE(fs::is_empty(copies));

  EXPECT_EQ(json("book_read", {{"id", "nope"}}).failure, "no book nope in the library");
  EXPECT_FALSE(json("book_read").ok);  // the id is checked before anything is read
  write_book(place.root / "New.velnor", manifest(kB, "New", 2));
  ASSERT_TRUE(json("library_list").ok);
  EXPECT_EQ(json("book_read", {{"id", kB}}).failure, "this book uses format 2, this Velnor knows up to 1");
}

TEST_F(LibraryCommands, TakeOpened) {
  auto& pending = services.state<Pending>();
  EXPECT_EQ(answer_text(json("library_take_opened")), "[]");

  write_book(place.elsewhere / "Far.velnor", manifest(kB, "Far"));
  test::write_bytes(place.elsewhere / "Junk.velnor", "not a book");
  // The unreadable file goes in first, so the good book behind it is reached only if the taking
  // goes on after a failure. One book was taken, so the answer is that book and the junk is passed
  // over.
  ASSERT_EQ(pending.push(place.elsewhere / "Junk.velnor"), 0);
  ASSERT_EQ(pending.push(place.elsewhere / "Far.velnor"), 0);
  Json taken = answer_json(json("library_take_opened"));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["id"], kB);

  // The same file on its own: nothing can be taken, so now its error is the answer.
  ASSERT_EQ(pending.push(place.elsewhere / "Junk.velnor"), 0);
  Outcome failed = json("library_take_opened");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.failure.rfind("archive: ", 0), 0u) << failed.failure;
  // The failed path has left the queue as well, so it would not fail again at the next taking.
  EXPECT_TRUE(pending.take_books().empty());
}

TEST_F(LibraryCommands, ListFailsWhenTheFolderCannotBeRead) {
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  ASSERT_EQ(answer_json(json("library_list")).size(), 1u);
  // A folder that is merely gone is not an error for Library::refresh, which lists its books as
  // missing. A plain file at the folder's path is what makes the reading itself fail.
  fs::remove_all(place.root);
  test::write_bytes(place.root, "a file");
  Outcome failed = json("library_list");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.failure.rfind("disk: ", 0), 0u) << failed.failure;
  // The failed listing must not empty the list held in memory: the book found before is still
  // there.
  EXPECT_EQ(services.state<LibraryState>().lock()->entries().size(), 1u);
}

// The file manager is asked through a stand-in found on the search path, which
// records the argument vector it was given, one argument per line.
TEST_F(LibraryCommands, RevealCommandsHandThePathOverAsOneArgument) {
  const fs::path bin = place.temp.path() / "bin";
  const fs::path calls_dir = place.temp.path() / "calls";
  fs::create_directories(calls_dir);
  // One file per call, written whole at the end, so concurrent calls never mix.
  test::write_bytes(bin / "gdbus", "#!/bin/sh\nout=\"" + calls_dir.string() +
                               "/$$\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                               "mv \"$out.part\" \"$out\"\n");
  fs::permissions(bin / "gdbus", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);

  // The name holds spaces, a semicolon and a tilde, which a shell would split or expand; the path
  // arrives whole only if no shell reads it.
  write_book(place.root / "Une nuit; rm -rf ~.velnor", manifest(kA, "Une nuit"));
  ASSERT_TRUE(json("library_list").ok);
  fs::remove_all(place.root / "Une nuit; rm -rf ~.velnor");
  EXPECT_TRUE(json("book_reveal", {{"id", kA}}).ok);  // a file that is gone: still shown
  fs::remove_all(place.root);
  EXPECT_TRUE(json("library_reveal").ok);
  EXPECT_TRUE(fs::is_directory(place.root));  // made again before it is shown

  std::string calls;
  // Waits for both records, one for each reveal, at most 500 times 10 ms, about 5 seconds. The
  // text is gathered afresh on each round, so nothing is counted twice.
  for (int i = 0; i < 500; ++i) {
    calls.clear();
    int done = 0;
    for (const auto& item : fs::directory_iterator(calls_dir)) {
      // A record still being written ends in .part and gets its final name only when complete, so
      // it is left for a later round.
      if (item.path().extension() == ".part") continue;
      calls += test::read_bytes(item.path());
      ++done;
    }
    if (done == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setenv("PATH", saved.c_str(), 1);
  // In the address a space becomes %20 and the semicolon %3B, while the hyphen, dot and tilde
  // stay. The line breaks on both sides show that the bracketed list was a single argument.
  EXPECT_NE(calls.find("org.freedesktop.FileManager1.ShowItems\n['file://" + place.root.string() +
                       "/Une%20nuit%3B%20rm%20-rf%20~.velnor']\n"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("org.freedesktop.FileManager1.ShowFolders\n['file://" + place.root.string() + "']\n"),
            std::string::npos)
      << calls;
}

// No file manager on the search path can show anything: the writer is told, with the
// folder it was asked for, and nothing else changes.
TEST_F(LibraryCommands, RevealCommandsFailWhenNoFileManagerCanShow) {
  const fs::path bin = place.temp.path() / "bin";
  // Both programs start and then fail with status 4, so the error below comes from their result
  // and not from a program that could not be found.
  for (const char* program : {"gdbus", "xdg-open"}) {
    test::write_bytes(bin / program, "#!/bin/sh\nexit 4\n");
    fs::permissions(bin / program, fs::perms::owner_all);
  }
  // The desktop names a program for folders, so xdg-open is tried too.
  test::write_bytes(bin / "xdg-mime", "#!/bin/sh\necho fake-files.desktop\n");
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  write_book(place.root / "Night.velnor", manifest(kA, "Night"));
  ASSERT_TRUE(json("library_list").ok);
  // Both commands run before the search path is put back, and the checks come after it, so a
  // failed check leaves the environment restored.
  Outcome folder = json("library_reveal");
  Outcome book = json("book_reveal", {{"id", kA}});
  setenv("PATH", saved.c_str(), 1);
  // The message carries the status of the last program tried. It names the folder itself for the
  // library, but for a book it names the book's file and speaks of its folder.
  EXPECT_EQ(folder.failure, "disk: the folder " + place.root.string() + " could not be opened: xdg-open ended with status 4");
  EXPECT_EQ(book.failure,
            "disk: the folder of " + (place.root / "Night.velnor").string() + " could not be opened: xdg-open ended with status 4");
  EXPECT_EQ(services.state<LibraryState>().lock()->entries().size(), 1u);
}

}  // namespace
}  // namespace velnor

