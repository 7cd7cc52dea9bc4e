/*
 * Runs the library's operations (create, rename, duplicate, save, read, detach and open from
 * elsewhere) against real files in a scratch folder. A test usually checks an outcome from several
 * sides: the returned entry or error, the library's list, and the file itself read back through
 * the archive, the zip reader or raw bytes. Many tests change a file behind the library's back
 * with `write_book`. They call `refresh` when the library should learn of the change, and leave it
 * out when the listed entry must be out of date at the next call.
 */
#include <gtest/gtest.h>

#include "files/check_id.hpp"
#include "files/zip_reader.hpp"
#include "library/library_test_support.hpp"
#include "library/sha256.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using test::kA;
using test::kB;
using test::LibraryPlace;
using test::manifest;
using test::peek;
using test::write_book;

// Gives the entry names in the order the reader lists them, which lets a caller check which one
// comes first. A file that cannot be opened fails the test but does not stop it, and the list
// comes back empty.
std::vector<std::string> names_in(const fs::path& path) {
  auto reader = files::ZipReader::open(path);
  EXPECT_TRUE(reader.ok());
  std::vector<std::string> out;
  if (reader) {
    for (const auto& e : reader->entries()) out.push_back(e.name);
  }
  return out;
}

// Looks the entry up by name and reads its contents. A missing entry is reported under its name
// and yields an empty string, so the caller's comparison still runs.
std::string entry_of(const fs::path& path, const std::string& name) {
  auto reader = files::ZipReader::open(path);
  auto at = reader->find(name);
  EXPECT_TRUE(at.has_value()) << name;
  return at ? *reader->read_all(*at, 1 << 20) : std::string();
}

// A scratch library opened on an empty folder, and a way to break its index writes.
struct Operations : ::testing::Test {
  // Must stay declared before `library`: members are initialised in this order, and `place.open()`
  // needs the paths. Destruction runs the other way, so the library goes before its folder is
  // removed.
  LibraryPlace place;
  Library library = place.open();

  // Puts a folder where the index's temporary file would be written, so writing the index fails
  // with an Io error. The child `x` keeps that folder from being empty, so a plain remove cannot
  // clear it out of the way.
  void break_index_writes() { fs::create_directories(place.data / ".library.json.writing" / "x"); }
  void mend_index_writes() { fs::remove_all(place.data / ".library.json.writing"); }
};

// Two books may share a title but not an id: the second "Night" gets the file name "Night
// 2.velnor", while a taken id is refused whatever its title.
TEST_F(Operations, CreateNamesFilesFromTitlesAndRefusesTakenIds) {
  auto first = library.create(manifest(kA, "Night"), "s1");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->path, place.root / "Night.velnor");
  auto second = library.create(manifest(kB, "Night"), "s2");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path, place.root / "Night 2.velnor");
  EXPECT_EQ(archive::read(second->path)->bytes, "s2");

  // The second row is `kA` in capitals: ids clash regardless of letter case, and the message
  // repeats the id as it was given. The third is no valid id at all and gets a different message.
  struct Case {
    std::string id;
    std::string failure;
  } refused[] = {
      {kA, "bad request: a book " + kA + " already exists"},
      {"0A0A0A0A-0000-4000-8000-00000000000A", "bad request: a book 0A0A0A0A-0000-4000-8000-00000000000A already exists"},
      {"../x", "bad request: invalid book id \"../x\""},
  };
  // The title "Other" is free, so the id alone can be the cause of each refusal.
  for (const auto& c : refused) {
    auto again = library.create(manifest(c.id, "Other"), "s3");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), c.failure);
  }
  // A refused create must leave no trace: no file, no entry in memory, and none in a library
  // opened afresh on the same folder and index.
  EXPECT_FALSE(fs::exists(place.root / "Other.velnor"));
  EXPECT_EQ(library.entries().size(), 2u);
  EXPECT_EQ(Library::open(place.root, place.index)->entries().size(), 2u);
}

TEST_F(Operations, RenameCases) {
  // The first title has a no-break space and an ideographic space around "Day" besides the plain
  // ones, and all are trimmed. "Night?" gives the file stem "Night", so the title changes while
  // the path stays.
  struct Case {
    const char* what;
    const char* title;
    const char* expected_title;
    const char* expected_file;
  } cases[] = {
      {"spaces around the title are trimmed", " \u00a0Day\u3000 ", "Day", "Day.velnor"},
      {"a title with the same stem keeps the file", "Night?", "Night?", "Night.velnor"},
      {"the same title writes nothing", "Night", "Night", "Night.velnor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own place, because `kA` can be created only once in a library.
    LibraryPlace p;
    Library lib = p.open();
    ASSERT_TRUE(lib.create(manifest(kA, "Night"), "snap").ok());
    auto before = fs::last_write_time(p.root / "Night.velnor");
    auto renamed = lib.rename(kA, c.title);
    ASSERT_TRUE(renamed.ok()) << renamed.error().message();
    EXPECT_EQ(renamed->manifest.title, c.expected_title);
    EXPECT_EQ(renamed->path, p.root / c.expected_file);
    // Reads the title from the file as well, since the returned entry alone would not show that
    // the manifest was rewritten.
    EXPECT_EQ(peek(renamed->path)->title, c.expected_title);
    EXPECT_EQ(archive::read(renamed->path)->bytes, "snap");
    // Only the unchanged title must leave the write time alone. "Night?" also keeps its file name,
    // but its new title has to be written into the file.
    if (std::string(c.title) == "Night") {
      EXPECT_EQ(fs::last_write_time(renamed->path), before);
    }
  }
}

TEST_F(Operations, RenameRefusals) {
  ASSERT_TRUE(library.create(manifest(kA, "Night"), "s").ok());
  EXPECT_EQ(library.rename(kA, " \t\n").error().message(), "bad request: a book's title cannot be empty");
  EXPECT_EQ(library.rename("nope", "X").error().message(), "no book nope in the library");
  // The file now holds another book: never retitle that one.
  write_book(place.root / "Night.velnor", manifest(kB, "Intruder"));
  // No refresh came before this call, so the library still lists `kA` at this path. The rename
  // therefore has to look at the id in the file and not rely on its own entry.
  EXPECT_EQ(library.rename(kA, "Day").error().kind(), Error::Kind::UnknownBook);
  EXPECT_EQ(peek(place.root / "Night.velnor")->title, "Intruder");
  // Same title after trimming: the entry as it is, even with the file gone.
  fs::remove(place.root / "Night.velnor");
  EXPECT_TRUE(library.rename(kA, "Night ").ok());
}

TEST_F(Operations, RenameOfABookElsewhereStaysInItsFolder) {
  write_book(place.elsewhere / "Far.velnor", manifest(kB, "Far"));
  ASSERT_TRUE(library.open_external(place.elsewhere / "Far.velnor").ok());
  auto renamed = library.rename(kB, "Near");
  ASSERT_TRUE(renamed.ok());
  // The library keeps resolved paths for books opened from elsewhere, so the expected folder is
  // resolved too; the two could differ if the temporary folder is reached through a link.
  EXPECT_EQ(renamed->path, fs::canonical(place.elsewhere) / "Near.velnor");
  EXPECT_FALSE(fs::exists(place.elsewhere / "Far.velnor"));
  EXPECT_FALSE(fs::exists(place.root / "Near.velnor"));
}

TEST_F(Operations, RenameAndDuplicateRefuseATooNewBook) {
  write_book(place.root / "New.velnor", manifest(kA, "New", 2));
  // A book of a newer format is still listed after a refresh. If it were dropped, the calls below
  // would report an unknown book instead of one that is too new.
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_EQ(library.rename(kA, "X").error().kind(), Error::Kind::TooNew);
  EXPECT_EQ(library.duplicate(kA, "X", "t").error().kind(), Error::Kind::TooNew);
  // The manifest passed in has format 1, the helper's default, so the 2 in the message comes from
  // the book already in the library and not from the caller.
  EXPECT_EQ(library.save_with(manifest(kA, "X"), "s", {}).error().message(),
            "this book uses format 2, this Velnor knows up to 1");
  EXPECT_EQ(library.open_book(kA).error().kind(), Error::Kind::TooNew);
}

TEST_F(Operations, DuplicateCases) {
  // Books are listed newest first by `updatedAt`: the copy, made now, is never older
  // than its source, so it is listed above it.
  struct Case {
    const char* updated;  // nullptr: no updatedAt in the source
    // The later of the source's date and the time passed to `duplicate`: March 2026 is raised to
    // 2026-12-18, while January 2027 is kept. Text that is no date is copied as it is, and an
    // absent field stays absent.
    std::optional<std::string> expected;
  } cases[] = {
      {"2026-03-04T05:06:07.250Z", "2026-12-18T20:00:00.123Z"},
      {"2026-12-18T20:00:00.123Z", "2026-12-18T20:00:00.123Z"},
      {"2027-01-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z"},
      {"yesterday", "yesterday"},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.updated ? c.updated : "absent");
    LibraryPlace p;
    Library lib = p.open();
    Manifest source = manifest(kA, "Night");
    source.rest["words"] = 12;
    if (c.updated) source.rest["updatedAt"] = c.updated;
    // The source lies outside the library folder; the copy lands inside it.
    write_book(p.elsewhere / "Night.velnor", source, "snap",
               {{"journals/aa.loro", "journal a"}, {"notes/plan.txt", "plan"}});
    ASSERT_TRUE(lib.open_external(p.elsewhere / "Night.velnor").ok());
    // The padded title is trimmed as in a rename, and the last argument becomes `createdAt`
    // whatever the source's dates are.
    auto copy = lib.duplicate(kA, "  Night (copy) ", "2026-12-18T20:00:00.123Z");
    ASSERT_TRUE(copy.ok()) << copy.error().message();
    EXPECT_NE(copy->id, kA);
    EXPECT_TRUE(files::check_id(copy->id).ok());
    EXPECT_EQ(copy->path.parent_path(), p.root);
    EXPECT_EQ(copy->manifest.title, "Night (copy)");
    EXPECT_EQ(copy->manifest.rest.at("createdAt"), "2026-12-18T20:00:00.123Z");
    EXPECT_EQ(copy->manifest.rest.at("words"), 12);
    if (c.expected) {
      EXPECT_EQ(copy->manifest.rest.at("updatedAt"), *c.expected);
    } else {
      EXPECT_FALSE(copy->manifest.rest.contains("updatedAt"));
    }
    // The manifest in the new file must equal the one in the returned entry, so the list and the
    // disk agree from the start.
    EXPECT_EQ(*peek(copy->path), copy->manifest);
    EXPECT_EQ(entry_of(copy->path, "journals/aa.loro"), "journal a");
    EXPECT_EQ(entry_of(copy->path, "notes/plan.txt"), "plan");
    EXPECT_EQ(archive::read(copy->path)->bytes, "snap");
    EXPECT_EQ(peek(p.elsewhere / "Night.velnor")->id, kA);  // the source is untouched
    // `rfind` with position 0 tests for a prefix: no working file named ".duplicating-..." may
    // stay behind in the library folder.
    for (const auto& item : fs::directory_iterator(p.root)) {
      EXPECT_NE(item.path().filename().string().rfind(".duplicating-", 0), 0u);
    }
  }
}

TEST_F(Operations, DuplicateThatCannotCarryLeavesNoCopy) {
  std::vector<std::pair<std::string, std::string>> many;
  // 300 notes plus the three entries `write_book` always adds make 303, over the limit of 256, so
  // they cannot all be carried into a copy.
  for (int i = 0; i < 300; ++i) many.emplace_back("notes/" + std::to_string(i), "n");
  write_book(place.root / "Big.velnor", manifest(kA, "Big"), "s", many);
  ASSERT_TRUE(library.refresh().ok());
  auto copy = library.duplicate(kA, "Copy", "t");
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.error().kind(), Error::Kind::CarryFailed);
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(place.root)) left.push_back(item.path().filename());
  // The source is the only file left, so neither a finished copy nor a partly written one remains.
  EXPECT_EQ(left, std::vector<std::string>{"Big.velnor"});
  EXPECT_EQ(library.entries().size(), 1u);
}

// An old file whose other entries cannot all be carried (more than the 256 an archive
// may hold): without a backups folder the save is refused and nothing changes; with
// one, the old file is kept there first and the book saved without the extras.
TEST_F(Operations, SaveWithTheCarryFailureFallback) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 300; ++i) many.emplace_back("notes/" + std::to_string(i), "n");
  write_book(place.root / "Big.velnor", manifest(kA, "Big"), "old", many);
  ASSERT_TRUE(library.refresh().ok());
  const std::string before = test::read_bytes(place.root / "Big.velnor");

  // No backups folder is set yet, so the save has nowhere to keep the old file and must refuse,
  // leaving it byte for byte as it was.
  auto refused = library.save_with(manifest(kA, "Big"), "new", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::CarryFailed);
  EXPECT_EQ(test::read_bytes(place.root / "Big.velnor"), before);

  const fs::path backups = place.data / "backups";
  library.set_backups_dir(backups);
  Manifest next = manifest(kA, "Big");
  next.rest["words"] = 3;
  auto saved = library.save_with(next, "new", {{"journals/me.loro", "mine"}});
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->manifest, next);
  auto book = archive::read(place.root / "Big.velnor");
  EXPECT_EQ(book->bytes, "new");
  EXPECT_EQ(book->manifest, next);
  auto names = names_in(place.root / "Big.velnor");
  EXPECT_LE(names.size(), 256u);
  EXPECT_EQ(entry_of(place.root / "Big.velnor", "journals/me.loro"), "mine");
  std::vector<fs::path> kept;
  // Backups lie in a subfolder named after the book's id. There must be exactly one, holding the
  // very bytes the file had before the save, extras included.
  for (const auto& item : fs::directory_iterator(backups / kA)) kept.push_back(item.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().rfind("before-carry-failure-", 0), 0u);
  EXPECT_EQ(test::read_bytes(kept[0]), before);

  // Renaming takes the same road.
  write_book(place.root / "Big.velnor", manifest(kA, "Big"), "old", many);
  // The file was written again with its 300 notes because the save above had dropped them. With
  // the backups folder set, the rename succeeds too.
  auto renamed = library.rename(kA, "Huge");
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_EQ(peek(renamed->path)->title, "Huge");
}

TEST_F(Operations, SaveCases) {
  ASSERT_TRUE(library.create(manifest(kA, "Night"), "s0").ok());
  // Journals of other computers and unknown entries are carried; ours is replaced.
  write_book(place.root / "Night.velnor", manifest(kA, "Night"), "s0",
             {{"journals/other.loro", "theirs"}, {"journals/me.loro", "old mine"}, {"x/y", "kept"}});
  Manifest next = manifest(kA, "Night");
  next.rest["words"] = 5;
  // Entries are merged by name: the given journal replaces the one of the same name, and names not
  // given keep their old contents.
  auto saved = library.save_with(next, "s1", {{"journals/me.loro", "new mine"}});
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->manifest, next);
  EXPECT_EQ(entry_of(saved->path, "journals/other.loro"), "theirs");
  EXPECT_EQ(entry_of(saved->path, "journals/me.loro"), "new mine");
  EXPECT_EQ(entry_of(saved->path, "x/y"), "kept");
  // The entry `mimetype` has to stay first in the archive after a save, as it was in the file
  // being replaced.
  EXPECT_EQ(names_in(saved->path)[0], "mimetype");

  // Only writing journals may be given as entries.
  auto bad = library.save_with(next, "s2", {{"book.loro", "x"}});
  EXPECT_EQ(bad.error().message(), "bad request: invalid entry name \"book.loro\"");
  EXPECT_EQ(archive::read(saved->path)->bytes, "s1");

  // A deleted file is written anew at its path.
  fs::remove(saved->path);
  ASSERT_TRUE(library.refresh().ok());
  // A refresh keeps the entry of a vanished file and marks it missing. That entry still holds the
  // path, which is how the next save can write the book there and clear the mark.
  ASSERT_TRUE(library.entries()[0].missing);
  auto rewritten = library.save_with(next, "s3", {});
  ASSERT_TRUE(rewritten.ok());
  EXPECT_FALSE(rewritten->missing);
  EXPECT_EQ(archive::read(place.root / "Night.velnor")->bytes, "s3");

  EXPECT_EQ(library.save_with(manifest("unlisted", "U"), "s", {}).error().message(),
            "no book unlisted in the library");
}

// A file replaced by another book while this one was open must not be overwritten by
// this book's next save.
TEST_F(Operations, SaveNeverOverwritesAnotherBook) {
  ASSERT_TRUE(library.create(manifest(kA, "Night"), "mine").ok());
  write_book(place.root / "Night.velnor", manifest(kB, "Theirs"), "theirs");
  auto saved = library.save_with(manifest(kA, "Night"), "mine again", {});
  ASSERT_FALSE(saved.ok());
  // The error is the one for an unlisted book, although `kA` is still listed: what counts is the
  // id found in the file.
  EXPECT_EQ(saved.error().message(), "no book " + kA + " in the library");
  auto kept = archive::read(place.root / "Night.velnor");
  EXPECT_EQ(kept->manifest.id, kB);
  EXPECT_EQ(kept->bytes, "theirs");
}

TEST_F(Operations, OpenAndEntriesConfirmTheFileStillHoldsTheBook) {
  const std::string picture = "assets/sha256-" + sha256_hex("PNG");
  // A picture's name carries the SHA-256 of its bytes. This name is the hash of "JPEG" while other
  // bytes are stored under it, so reading it must fail; "PNG" above matches its name.
  const std::string damaged = "assets/sha256-" + sha256_hex("JPEG");
  write_book(place.root / "Night.velnor", manifest(kA, "Night"), "snap",
             {{"journals/b.loro", "B"}, {"journals/a.loro", "A"}, {"notes.txt", "n"}, {picture, "PNG"},
              {damaged, "JPEG, a byte changed"}});
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_EQ(library.open_book(kA)->bytes, "snap");
  // Only the journals are listed, sorted by name: they were written b before a and come back a
  // before b. The text file and the pictures are left out.
  EXPECT_EQ(*library.entry_names(kA), (std::vector<std::string>{"journals/a.loro", "journals/b.loro"}));
  EXPECT_EQ(*library.read_entry(kA, "journals/b.loro"), "B");
  EXPECT_EQ(*library.read_entry(kA, picture), "PNG");
  EXPECT_EQ(library.read_entry(kA, damaged).error().message(),
            "archive: the picture \"" + damaged + "\" is damaged: its bytes do not match its name");
  // `book.loro` does exist in the file but is refused for its name. The journal asked for next has
  // an allowed name and is simply absent, hence the different message.
  EXPECT_EQ(library.read_entry(kA, "book.loro").error().message(),
            "bad request: invalid entry name \"book.loro\"");
  EXPECT_EQ(library.read_entry(kA, "journals/zz.loro").error().message(),
            "bad request: the book has no entry \"journals/zz.loro\"");

  write_book(place.root / "Night.velnor", manifest(kB, "Other"));
  EXPECT_EQ(library.open_book(kA).error().kind(), Error::Kind::UnknownBook);
  EXPECT_EQ(library.entry_names(kA).error().kind(), Error::Kind::UnknownBook);
  fs::remove(place.root / "Night.velnor");
  // With the file gone the two calls differ: reading an entry reports an unknown book, while
  // opening the book reports the Io error.
  EXPECT_EQ(library.read_entry(kA, "journals/a.loro").error().kind(), Error::Kind::UnknownBook);
  EXPECT_EQ(library.open_book(kA).error().kind(), Error::Kind::Io);
}

TEST_F(Operations, DetachPutsTheEntryBackWhenTheIndexCannotBeWritten) {
  ASSERT_TRUE(library.create(manifest(kA, "A"), "s").ok());
  ASSERT_TRUE(library.create(manifest(kB, "B"), "s").ok());
  break_index_writes();
  auto failed = library.detach(kA);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
  // The failed detach must leave the list as it was, with `kA` back in first place and not added
  // at the end.
  ASSERT_EQ(library.entries().size(), 2u);
  EXPECT_EQ(library.entries()[0].id, kA);
  mend_index_writes();
  auto removed = library.detach(kA);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->id, kA);
  EXPECT_TRUE(fs::exists(place.root / "A.velnor"));  // the trash moves the file, not detach
  EXPECT_EQ(library.path_of(kA).error().kind(), Error::Kind::UnknownBook);
}

TEST_F(Operations, OpenExternal) {
  write_book(place.elsewhere / "Far.velnor", manifest(kB, "Far"));
  fs::create_symlink(place.elsewhere / "Far.velnor", place.temp.path() / "link.velnor");
  auto entry = library.open_external(place.temp.path() / "link.velnor");
  ASSERT_TRUE(entry.ok());
  // The entry holds the path of the real file, not of the link. That is why handing over the real
  // path next finds the same entry.
  EXPECT_EQ(entry->path, fs::canonical(place.elsewhere / "Far.velnor"));
  // Handed over again: the same entry, not a copy.
  ASSERT_TRUE(library.open_external(place.elsewhere / "Far.velnor").ok());
  EXPECT_EQ(library.entries().size(), 1u);
  // A copy of a listed book elsewhere is given its own id.
  fs::copy_file(place.elsewhere / "Far.velnor", place.elsewhere / "Far copy.velnor");
  auto copy = library.open_external(place.elsewhere / "Far copy.velnor");
  ASSERT_TRUE(copy.ok());
  // The copied file still carries `kB`, which is already listed, so the library has to give it a
  // new id to keep ids unique.
  EXPECT_NE(copy->id, kB);
  EXPECT_EQ(library.entries().size(), 2u);

  EXPECT_EQ(library.open_external(place.elsewhere / "none.velnor").error().kind(), Error::Kind::Io);
  test::write_bytes(place.elsewhere / "junk.velnor", "junk");
  EXPECT_FALSE(library.open_external(place.elsewhere / "junk.velnor").ok());
  // Neither the absent file nor the one that is no archive may add an entry.
  EXPECT_EQ(library.entries().size(), 2u);
}

// A backup or a trashed copy opened from the file manager lies in the data folder,
// where the rotation or the purge deletes it: the library lists a copy in its folder.
TEST_F(Operations, OpenExternalOfAFileInTheDataFolderCopiesItFirst) {
  const fs::path backup = place.data / "backups" / kA / "1700000000.velnor";
  write_book(backup, manifest(kA, "Old Night"), "then");
  auto entry = library.open_external(backup);
  ASSERT_TRUE(entry.ok()) << entry.error().message();
  // The copy is named after the title in the manifest, "Old Night", and not after the backup's own
  // file name.
  EXPECT_EQ(entry->path, fs::canonical(place.root / "Old Night.velnor"));
  // No listed book has this id yet, so the copy keeps it and is byte for byte the backup.
  EXPECT_EQ(entry->id, kA);
  EXPECT_EQ(archive::read(entry->path)->bytes, "then");
  EXPECT_EQ(test::read_bytes(backup), test::read_bytes(entry->path));  // the backup stays as it was

  // The same backup opened again while the book is listed: a book of its own.
  auto again = library.open_external(backup);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again->id, kA);
  EXPECT_EQ(again->path, fs::canonical(place.root / "Old Night 2.velnor"));
  // The new id is written to the second copy only; the backup still carries `kA`.
  EXPECT_EQ(peek(backup)->id, kA);
}

}  // namespace
}  // namespace velnor
