/*
 * Runs trashing, listing, restoring and purging against real folders, and checks after each step
 * both what the library lists and which files exist. A book moves into the trash folder with a
 * record beside it, both named by its id; a restore brings it back and a purge deletes it for
 * good. The fixture opens the library on first use, so books made before that are found by the
 * opening and later ones need a refresh or an explicit open. Times are passed in, which lets a
 * test stand at any moment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>

#include "backups/backups.hpp"
#include "journal/journal.hpp"
#include "trash/time.hpp"
#include "trash/trash.hpp"
#include "support/file_bytes.hpp"
#include "support/pipe_wait.hpp"
#include "support/scratch_dir.hpp"
#include "velnor/archive.hpp"

namespace velnor::trash {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

// The two extra members let a test see that the whole manifest survives, not just the id and
// title.
Manifest manifest_of(const std::string& id, const std::string& title) {
  Manifest m;
  m.id = id;
  m.title = title;
  m.rest = {{"schema", 3}, {"words", 10}};
  return m;
}

// A library folder, a data folder and a library over them, per test.
struct TrashFixture : ::testing::Test {
  test::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path books;
  DataDirs dirs;
  // Empty until library() is first called. A test that passes *state on must have called
  // library(), listed() or trash() before.
  std::unique_ptr<LibraryState> state;

  void SetUp() override {
    books = root / "Velnor";
    fs::create_directories(books);
    dirs = DataDirs::make(root / "data");
  }
  // Lets go of the library before the scratch folder under it is removed.
  void TearDown() override { state.reset(); }

  // The snapshot text carries the id, so a test can tell later whose content a file holds. An
  // existing file at `path` is replaced.
  fs::path make_book(const fs::path& path, const std::string& id, const std::string& title) {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(archive::write_fresh(path, manifest_of(id, title), "snapshot of " + id).ok());
    return path;
  }

  // Opens the library at the first call and keeps it, so the moment of that call decides which
  // files the opening sees. After a state.reset() the next call opens it afresh.
  Library& library() {
    if (!state) {
      auto opened = Library::open(books, root / "data" / "library.json");
      EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message());
      state = std::make_unique<LibraryState>(std::move(*opened));
    }
    return *state->lock();  // the tests run on one thread
  }

  bool listed(const std::string& id) {
    for (const auto& e : library().entries()) {
      if (e.id == id) return true;
    }
    return false;
  }

  // Goes through library(), so trashing also opens the library if nothing has yet.
  Status trash(const std::string& id, std::uint64_t now = kNow) {
    return trash_book(library(), dirs, id, now);
  }
};

TEST_F(TrashFixture, TrashListAndRestoreRoundTrip) {
  const fs::path night = make_book(books / "Night.velnor", "b-1", "Night");
  const std::string before = test::read_bytes(night);
  ASSERT_TRUE(listed("b-1"));

  // Second 5 is used so that the stored time can be written out by hand below.
  ASSERT_TRUE(trash("b-1", 5).ok());
  EXPECT_FALSE(listed("b-1"));
  EXPECT_FALSE(fs::exists(night));
  EXPECT_EQ(test::read_bytes(book_path(dirs.trash_dir, "b-1")), before);
  auto record = parse_record(test::read_bytes(record_path(dirs.trash_dir, "b-1")));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->title, "Night");
  EXPECT_EQ(record->original_path, night.string());
  EXPECT_EQ(record->trashed_at, "1970-01-01T00:00:05Z");
  EXPECT_EQ(record->manifest, manifest_of("b-1", "Night"));

  // One second later the first day is not over, so all 30 are still left.
  auto entries = list(dirs, 5 + 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "b-1");
  EXPECT_EQ(entries[0].days_left, 30u);

  auto restored = restore(library(), dirs, "b-1");
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  // The restored path comes back with links resolved, so it is compared with the canonical form in
  // case the temporary folder is itself reached through a link.
  EXPECT_EQ(restored->path, fs::canonical(night));
  EXPECT_EQ(test::read_bytes(night), before);
  EXPECT_TRUE(listed("b-1"));
  EXPECT_FALSE(fs::exists(record_path(dirs.trash_dir, "b-1")));
  EXPECT_FALSE(fs::exists(book_path(dirs.trash_dir, "b-1")));
  EXPECT_TRUE(list(dirs, kNow).empty());
}

TEST_F(TrashFixture, ABookThatIsARelativeLinkGoesToTheTrashWhole) {
  const fs::path real = make_book(root / "Elsewhere" / "Dawn.velnor", "b-7", "Dawn");
  const std::string before = test::read_bytes(real);
  const fs::path link = books / "Dawn.velnor";
  // The link is relative on purpose: moved as it is, it would be resolved from the trash folder
  // and no longer lead to the book.
  fs::create_symlink(fs::path("..") / "Elsewhere" / "Dawn.velnor", link);
  ASSERT_TRUE(listed("b-7"));

  ASSERT_TRUE(trash("b-7").ok());
  EXPECT_FALSE(listed("b-7"));
  std::error_code ec;
  // symlink_status looks at the link itself. fs::exists would follow it and answer false for a
  // dangling link too, hiding one that was left behind.
  EXPECT_EQ(fs::symlink_status(link, ec).type(), fs::file_type::not_found) << "the link leaves with its book";
  EXPECT_FALSE(fs::exists(real));
  // The trash must hold the file itself, not a link to it.
  EXPECT_EQ(fs::symlink_status(book_path(dirs.trash_dir, "b-7"), ec).type(), fs::file_type::regular);
  EXPECT_EQ(test::read_bytes(book_path(dirs.trash_dir, "b-7")), before);
  auto entries = list(dirs, kNow);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "b-7");
  EXPECT_EQ(entries[0].title, "Dawn");

  auto restored = restore(library(), dirs, "b-7");
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  EXPECT_TRUE(listed("b-7"));
  // The book is back under the name the library knew, where the link used to be.
  EXPECT_EQ(test::read_bytes(link), before);
  EXPECT_TRUE(list(dirs, kNow).empty());
}

TEST_F(TrashFixture, RefusedTrashingsMoveNothing) {
  const fs::path a = make_book(books / "A.velnor", "a", "A");
  // Opened now, while the file still holds book "a", so that the entry goes stale with the next
  // write.
  library();
  // The file at the entry's path now holds another book.
  make_book(a, "someone-else", "A");
  auto wrong = trash("a");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "no book a in the library");
  EXPECT_TRUE(fs::exists(a));

  EXPECT_EQ(trash("nope").error().kind(), Error::Kind::UnknownBook);
  // An id that could climb out of a folder is refused for its form, a different kind of error from
  // an unknown but well-formed id.
  EXPECT_EQ(trash("a/../b").error().kind(), Error::Kind::BadRequest);

  // A missing file: the read fails and the book stays listed, in its place.
  const fs::path b = make_book(books / "B.velnor", "b", "B");
  // The library was opened before B was written, so it has to look again to list it.
  ASSERT_TRUE(library().refresh().ok());
  const auto order = library().entries();
  fs::remove(b);
  EXPECT_FALSE(trash("b").ok());
  // Comparing all entries also catches a book that was taken out and put back at another position.
  EXPECT_EQ(library().entries(), order);
  EXPECT_FALSE(fs::exists(record_path(dirs.trash_dir, "b")));
}

TEST_F(TrashFixture, SecondBookWithATrashedIdIsRefused) {
  make_book(books / "First.velnor", "same", "First");
  ASSERT_TRUE(trash("same").ok());
  const std::string first = test::read_bytes(book_path(dirs.trash_dir, "same"));
  const std::string first_record = test::read_bytes(record_path(dirs.trash_dir, "same"));

  // The same id comes back into the library from elsewhere (a copy kept aside).
  const fs::path again = make_book(root / "elsewhere" / "Second.velnor", "same", "Second");
  // The book lies outside the library folder, so it is opened by its path. The list has room for
  // its id because the first book has left it.
  ASSERT_TRUE(library().open_external(again).ok());
  ASSERT_TRUE(listed("same"));
  auto refused = trash("same");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "bad request: a book same is already in the trash");
  // Both the trashed file and its record must be untouched: either one overwritten would lose the
  // first book or its way home.
  EXPECT_EQ(test::read_bytes(book_path(dirs.trash_dir, "same")), first);
  EXPECT_EQ(test::read_bytes(record_path(dirs.trash_dir, "same")), first_record);
  EXPECT_TRUE(fs::exists(again));
  EXPECT_TRUE(listed("same"));
}

TEST_F(TrashFixture, RecordWithoutItsBookIsReplacedNotListed) {
  make_book(books / "C.velnor", "c", "C");
  fs::create_directories(dirs.trash_dir);
  test::write_bytes(record_path(dirs.trash_dir, "c"), "left by a crash");
  // The list goes by the book files, so a record alone shows nothing. It must not block a later
  // trashing of the same id either.
  EXPECT_TRUE(list(dirs, kNow).empty());
  ASSERT_TRUE(trash("c").ok());
  ASSERT_EQ(list(dirs, kNow).size(), 1u);
}

TEST_F(TrashFixture, FailedDetachPutsTheFileBack) {
  const fs::path d = make_book(books / "D.velnor", "d", "D");
  // Opened while the index is still sound, so that the failure comes from the detach and not from
  // the opening.
  library();
  // An index that cannot be replaced makes the detach fail.
  const fs::path index = root / "data" / "library.json";
  fs::remove(index);
  // A folder with something in it cannot be replaced by renaming a file over it.
  fs::create_directories(index / "blocker");
  EXPECT_FALSE(trash("d").ok());
  EXPECT_TRUE(fs::exists(d));
  EXPECT_TRUE(listed("d"));
  // Undoing covers both halves: a record left here would describe a book that never went.
  EXPECT_FALSE(fs::exists(book_path(dirs.trash_dir, "d")));
  EXPECT_FALSE(fs::exists(record_path(dirs.trash_dir, "d")));
}

// A record that cannot be read or dated never hides its book and never leads to its
// deletion: the book is listed with what can be read (its own manifest when the record
// fails), the purge keeps it with one line on standard error, the record stays byte for
// byte, and the book can be restored with its text.
TEST_F(TrashFixture, DamagedRecordsNeverHideOrDeleteTheirBook) {
  const fs::path outside = root / "elsewhere" / "system.json";
  // Each row damages a sound record in one way and states what can still be used from it. The
  // sound row is the control: its book does get purged, which shows that the purge date below is
  // late enough.
  struct Case {
    const char* what;
    std::function<void(const fs::path& record)> damage;
    std::string title;       // listed
    bool dated;              // listed with a time that can be read
    std::string line;        // what the purge writes, empty: nothing
    bool to_original;        // restored to where it came from
  } cases[] = {
      {"a sound record", [](const fs::path&) {}, "Record title", true, "", true},
      {"text that is not JSON", [](const fs::path& r) { test::write_bytes(r, "{\"id\":"); }, "Book title",
       false, "its record cannot be read: manifest: the trash record: ", false},
      {"nested too deeply", [](const fs::path& r) { test::write_bytes(r, std::string(100000, '[')); },
       "Book title", false, "its record cannot be read: manifest: the trash record is nested too deeply", false},
      {"a time that does not parse",
       [](const fs::path& r) {
         // Only the time is spoilt, so the title and the original path still count, unlike in the
         // rows where the whole record is refused.
         auto rec = parse_record(test::read_bytes(r));
         rec->trashed_at = "19/12/2026 10:00";
         test::write_bytes(r, *record_to_bytes(*rec));
       },
       "Record title", false, "its time of trashing cannot be read: \"19/12/2026 10:00\"", true},
      {"a record naming another book",
       [](const fs::path& r) {
         auto rec = parse_record(test::read_bytes(r));
         // The record parses well but names another id, so none of it is used, not even its title.
         rec->id = "other";
         test::write_bytes(r, *record_to_bytes(*rec));
       },
       "Book title", false, "its record cannot be read: manifest: the record names another book, \"other\"", false},
      {"no record", [](const fs::path& r) { fs::remove(r); }, "Book title", false,
       "its record cannot be read: disk: No such file or directory", false},
      {"a link to a file elsewhere",
       [&](const fs::path& r) {
         fs::remove(r);
         // The target is valid JSON naming "x", so following the link would be noticed by the
         // checks on the message and on the file outside.
         fs::create_symlink(outside, r);
       },
       "Book title", false, "is not a regular file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from nothing: the old library is dropped before its data folder goes, and
    // trash("x") opens a new one once the book is in place.
    fs::remove_all(dirs.trash_dir);
    fs::remove_all(books);
    fs::create_directories(books);
    state.reset();
    fs::remove_all(root / "data");
    test::write_bytes(outside, R"({"id":"x"})");
    make_book(books / "X.velnor", "x", "Book title");
    ASSERT_TRUE(trash("x").ok());
    const fs::path record = record_path(dirs.trash_dir, "x");
    auto sound = parse_record(test::read_bytes(record));
    // The record now disagrees with the book's own manifest, so the listed title tells which of
    // the two was read.
    sound->title = "Record title";
    test::write_bytes(record, *record_to_bytes(*sound));
    c.damage(record);
    // The type is taken without following links. It is not_found for the row without a record, and
    // only a regular file has its bytes kept for comparison.
    const auto record_type = fs::symlink_status(record).type();
    const std::string record_bytes = record_type == fs::file_type::regular ? test::read_bytes(record) : "";

    auto listed_books = list(dirs, kNow);
    ASSERT_EQ(listed_books.size(), 1u);
    EXPECT_EQ(listed_books[0].id, "x");
    EXPECT_EQ(listed_books[0].title, c.title);
    // Both kinds show 30: the sound book was trashed at kNow itself, and an undated one gets the
    // full term.
    EXPECT_EQ(listed_books[0].days_left, 30u);

    ::testing::internal::CaptureStderr();
    // A hundred terms later any dated book is long due, so only the unreadable time can keep one.
    auto purged = purge_expired(dirs, kNow + 100 * kRetention, *state);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(purged.ok());
    EXPECT_EQ(*purged, c.dated ? 1u : 0u);
    if (c.dated) continue;  // the sound record's book is due and gone: that is the rule
    EXPECT_NE(err.find("trash: the book x stays in the trash: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(book_path(dirs.trash_dir, "x")));
    EXPECT_EQ(fs::symlink_status(record).type(), record_type);
    if (record_type == fs::file_type::regular) {
      EXPECT_EQ(test::read_bytes(record), record_bytes);
    }

    auto restored = restore(library(), dirs, "x");
    ASSERT_TRUE(restored.ok()) << restored.error().message();
    EXPECT_EQ(restored->id, "x");
    EXPECT_EQ(restored->path.parent_path(), fs::canonical(books));
    // Without a usable record the original path is not known, so those rows only require the
    // library folder.
    if (c.to_original) {
      EXPECT_EQ(restored->path.filename(), "X.velnor");
    }
    EXPECT_EQ(archive::read(restored->path)->bytes, "snapshot of x");
    EXPECT_TRUE(list(dirs, kNow).empty());
    EXPECT_EQ(test::read_bytes(outside), R"({"id":"x"})");
  }
}

// Two books whose records name the same id: each is listed and restored by its own file.
TEST_F(TrashFixture, ARecordNamingAnotherTrashedBookHidesNeither) {
  make_book(books / "A.velnor", "a", "A");
  make_book(books / "B.velnor", "b", "B");
  ASSERT_TRUE(trash("a").ok());
  ASSERT_TRUE(trash("b").ok());
  // Now a's record names b, as if the two files had been mixed up.
  test::write_bytes(record_path(dirs.trash_dir, "a"), test::read_bytes(record_path(dirs.trash_dir, "b")));
  auto listed_books = list(dirs, kNow);
  ASSERT_EQ(listed_books.size(), 2u);
  // By id alone the order would be "ab"; "ba" shows that a counts as undated.
  EXPECT_EQ(listed_books[0].id + listed_books[1].id, "ba") << "b dated by its record, a not: last";
  ASSERT_TRUE(restore(library(), dirs, "a").ok());
  ASSERT_TRUE(restore(library(), dirs, "b").ok());
  EXPECT_TRUE(listed("a"));
  EXPECT_TRUE(listed("b"));
}

TEST_F(TrashFixture, RestoreTargetRules) {
  const Record base{"r", "Lost Title", "", "1970-01-01T00:00:00Z", manifest_of("r", "Lost Title")};
  fs::create_directories(root / "kept");
  test::write_bytes(root / "kept" / "Taken.velnor", "another file");
  test::write_bytes(root / "a-file", "not a folder");
  struct Case {
    const char* name;
    fs::path original;
    fs::path expected;
  };
  // The original path is used only when it is free and its folder exists. Otherwise the title
  // names a file in the library folder.
  const std::vector<Case> cases = {
      {"free path in an existing folder", root / "kept" / "Free.velnor", root / "kept" / "Free.velnor"},
      {"occupied path", root / "kept" / "Taken.velnor", books / "Lost Title.velnor"},
      {"folder gone", root / "gone" / "X.velnor", books / "Lost Title.velnor"},
      {"parent is a file", root / "a-file" / "X.velnor", books / "Lost Title.velnor"},
      {"no path", fs::path(), books / "Lost Title.velnor"},
  };
  for (const auto& c : cases) {
    Record r = base;
    r.original_path = c.original.string();
    EXPECT_EQ(restore_target(r, books), c.expected) << c.name;
  }
  // Written only after the table has run, since the rows expect this name to be free. With both
  // places taken, a number is added to the title.
  test::write_bytes(books / "Lost Title.velnor", "taken too");
  Record r = base;
  r.original_path = (root / "gone" / "X.velnor").string();
  EXPECT_EQ(restore_target(r, books), books / "Lost Title 2.velnor");
}

TEST_F(TrashFixture, RestoreUnderAFreeNameLeavesTheOtherFileAlone) {
  const fs::path e = make_book(books / "E.velnor", "e", "E");
  ASSERT_TRUE(trash("e").ok());
  // The old place is the library folder and the title gives the same name, so "E.velnor" is taken
  // twice over and the result is "E 2.velnor".
  test::write_bytes(e, "a newer file at the old place");
  auto restored = restore(library(), dirs, "e");
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  EXPECT_EQ(restored->path.filename(), "E 2.velnor");
  EXPECT_EQ(test::read_bytes(e), "a newer file at the old place");
}

TEST_F(TrashFixture, RestoreThatCannotReopenKeepsTheBookInTheTrash) {
  make_book(books / "F.velnor", "f", "F");
  ASSERT_TRUE(trash("f").ok());
  test::write_bytes(book_path(dirs.trash_dir, "f"), "damaged while in the trash");
  auto restored = restore(library(), dirs, "f");
  ASSERT_FALSE(restored.ok());
  // The file ends up in the trash unchanged and with its record, so the user can still see it and
  // try again.
  EXPECT_EQ(test::read_bytes(book_path(dirs.trash_dir, "f")), "damaged while in the trash");
  EXPECT_TRUE(fs::exists(record_path(dirs.trash_dir, "f")));
  EXPECT_FALSE(fs::exists(books / "F.velnor"));
  // Listing still works because the record, which is sound, supplies what the damaged file cannot.
  EXPECT_EQ(list(dirs, kNow).size(), 1u);

  EXPECT_EQ(restore(library(), dirs, "never").error().kind(), Error::Kind::Io);
  test::write_bytes(record_path(dirs.trash_dir, "bad"), "{");
  EXPECT_EQ(restore(library(), dirs, "bad").error().kind(), Error::Kind::Io) << "a record alone restores nothing";
}

// A pipe in the place of a trashed book: the restore answers at once with the refusal,
// the pipe stays in the trash with its record, and the other books still open and save.
TEST_F(TrashFixture, ATrashedPipeIsRefusedAtOnceAndLeftWhereItIs) {
  make_book(books / "G.velnor", "g", "G");
  make_book(books / "H.velnor", "h", "H");
  ASSERT_TRUE(trash("g").ok());
  const fs::path pipe = book_path(dirs.trash_dir, "g");
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // launch::async gives the call a thread of its own. A deferred call would not start until asked
  // for, and the timed wait could never see it ready. This thread leaves the library alone until
  // the call has answered.
  auto restoring = std::async(std::launch::async, [&] { return restore(library(), dirs, "g"); });
  // A restore that waits on the pipe has moved it into the library folder first.
  ASSERT_TRUE(test::answers_without_waiting_on(restoring, books / "G.velnor")) << "the restore waited on the pipe";
  const auto restored = restoring.get();
  ASSERT_FALSE(restored.ok());
  // The message names the path in the trash, where the pipe is found again just below.
  EXPECT_EQ(restored.error().message(), "disk: \"" + pipe.string() + "\" is not a regular file");
  EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::exists(record_path(dirs.trash_dir, "g")));
  EXPECT_FALSE(fs::exists(books / "G.velnor"));
  EXPECT_FALSE(listed("g"));

  // Opening and saving another book shows that the refusal left the library usable.
  auto opened = library().open_book("h");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_TRUE(library().save_with(manifest_of("h", "H"), "later snapshot", {}).ok());
}

TEST_F(TrashFixture, PurgeDeletesTheBookItsJournalBackupsAndRecord) {
  const fs::path g = make_book(books / "G.velnor", "g", "G");
  ASSERT_TRUE(journal::append(dirs.journal_dir, "g", "update").ok());
  // The backup copies the file at this path, so it has to be made before the book is moved to the
  // trash.
  ASSERT_TRUE(backups::backup(dirs.backups_dir, "g", g).ok());
  ASSERT_TRUE(trash("g").ok());
  // purge_one is given *state, which must hold an open library by then.
  library();
  ASSERT_TRUE(purge_one(dirs, "g", *state).ok());
  EXPECT_FALSE(fs::exists(book_path(dirs.trash_dir, "g")));
  EXPECT_FALSE(fs::exists(record_path(dirs.trash_dir, "g")));
  EXPECT_FALSE(fs::exists(journal::journal_path(dirs.journal_dir, "g")));
  EXPECT_FALSE(fs::exists(backups::book_folder(dirs.backups_dir, "g")));
  // Purging is repeatable: files that are already gone do not make it fail, so a purge cut short
  // can be run again.
  EXPECT_TRUE(purge_one(dirs, "g", *state).ok());  // all gone already
}

TEST_F(TrashFixture, PurgeKeepsTheJournalAndBackupsOfAListedBookWithTheSameId) {
  make_book(books / "H.velnor", "h", "H");
  ASSERT_TRUE(trash("h").ok());
  // A second file with the id of the trashed book. It is written after the library was opened,
  // hence the refresh.
  const fs::path copy = make_book(books / "H again.velnor", "h", "H");
  ASSERT_TRUE(library().refresh().ok());
  ASSERT_TRUE(listed("h"));
  ASSERT_TRUE(journal::append(dirs.journal_dir, "h", "listed book's change").ok());
  ASSERT_TRUE(backups::backup(dirs.backups_dir, "h", copy).ok());

  auto purged = empty(dirs, *state);
  ASSERT_TRUE(purged.ok());
  EXPECT_EQ(*purged, 1u);
  EXPECT_FALSE(fs::exists(book_path(dirs.trash_dir, "h")));
  EXPECT_FALSE(fs::exists(record_path(dirs.trash_dir, "h")));
  // Journal and backups are filed by id, not by file, so here they belong to the listed book too.
  // Only the trashed file and its record may go.
  EXPECT_TRUE(fs::exists(journal::journal_path(dirs.journal_dir, "h")));
  EXPECT_FALSE(fs::is_empty(backups::book_folder(dirs.backups_dir, "h")));
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(TrashFixture, PurgeExpiredAtTheThirtyDayBoundary) {
  const std::uint64_t now = kNow;
  make_book(books / "Old.velnor", "old", "Old");
  make_book(books / "Young.velnor", "young", "Young");
  make_book(books / "Odd.velnor", "odd", "Odd");
  // Exactly one full term old, so just due. The next one is a second short of it and shows 1 day
  // left.
  ASSERT_TRUE(trash("old", now - kRetention).ok());
  ASSERT_TRUE(trash("young", now - kRetention + 1).ok());
  ASSERT_TRUE(trash("odd", now).ok());
  // A time that cannot be read never leads to a deletion.
  auto odd = parse_record(test::read_bytes(record_path(dirs.trash_dir, "odd")));
  odd->trashed_at = "1969-12-31T23:59:59Z";
  test::write_bytes(record_path(dirs.trash_dir, "odd"), *record_to_bytes(*odd));
  // A record whose book is gone is never purged and stays.
  test::write_bytes(record_path(dirs.trash_dir, "orphan"),
            *record_to_bytes(Record{"orphan", "O", "/x", "1970-01-01T00:00:00Z", manifest_of("orphan", "O")}));

  ::testing::internal::CaptureStderr();
  // At second 0 the dated books were trashed in the future. A plain unsigned difference would wrap
  // to a huge age and purge them.
  auto at_epoch = purge_expired(dirs, 0, *state);
  ASSERT_TRUE(at_epoch.ok());
  EXPECT_EQ(*at_epoch, 0u);  // a clock before the epoch deletes nothing

  auto purged = purge_expired(dirs, now, *state);
  // The capture spans both purges, so the line about "odd" may come from either.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(purged.ok());
  EXPECT_EQ(*purged, 1u);
  auto left = list(dirs, now);
  // The orphan is not counted, as it has no book; "odd" comes last because it has no readable
  // time.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, "young");
  EXPECT_EQ(left[0].days_left, 1u);
  EXPECT_EQ(left[1].id, "odd");
  EXPECT_NE(err.find("trash: the book odd stays in the trash: its time of trashing cannot be read: "
                     "\"1969-12-31T23:59:59Z\"\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(fs::exists(record_path(dirs.trash_dir, "orphan")));
}

}  // namespace
}  // namespace velnor::trash
