// The library against what a disk can hold: damaged or odd index files, links, names
// that are not UTF-8, a folder deleted under it, writes that fail, and books that would
// be written beyond what a reading accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "files/raw_zip.hpp"
#include "files/zip_reader.hpp"
#include "library/index_file.hpp"
#include "library/library_test_support.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using test::kA;
using test::kB;
using test::LibraryPlace;
using test::manifest;
using test::peek;
using test::write_book;

// Every regular file under `root` with its bytes, and every other thing by its type:
// the whole of what a test may compare before and after.
std::map<std::string, std::string> snapshot_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto type = it->symlink_status().type();
    const std::string key = fs::relative(it->path(), root).string();
    if (type == fs::file_type::regular) out[key] = test::read_bytes(it->path());
    else if (type == fs::file_type::symlink) out[key] = "link to " + fs::read_symlink(it->path()).string();
    else out[key] = "type " + std::to_string(static_cast<int>(type));
  }
  return out;
}

std::vector<fs::path> kept_aside(const LibraryPlace& place) {
  std::vector<fs::path> out;
  for (const auto& item : fs::directory_iterator(place.data)) {
    if (item.path().filename().string().starts_with("library.json.bad-")) out.push_back(item.path());
  }
  return out;
}

// A library.json that cannot be read is treated like one that does not parse: moved
// aside whole (whatever it is), the folder's books listed again, a new index written;
// the start never fails, and a file a link names elsewhere is neither read nor changed.
TEST(DamagedIndex, EveryKindOpensTheLibraryAndKeepsTheOldIndexAside) {
  struct Case {
    const char* what;
    std::function<void(LibraryPlace&)> make;
    std::string kept;  // what stands at the aside name afterwards (a file's bytes or a type)
  } cases[] = {
      {"text that is not JSON", [](LibraryPlace& p) { test::write_bytes(p.index, "{\"version\":1,"); },
       "{\"version\":1,"},
      {"another version", [](LibraryPlace& p) { test::write_bytes(p.index, R"({"version":2,"books":[]})"); },
       R"({"version":2,"books":[]})"},
      {"nested too deeply", [](LibraryPlace& p) { test::write_bytes(p.index, std::string(200000, '[')); },
       std::string(200000, '[')},
      {"a folder", [](LibraryPlace& p) { test::write_bytes(p.index / "inside.txt", "kept"); }, "folder"},
      {"a link to a file elsewhere",
       [](LibraryPlace& p) {
         test::write_bytes(p.elsewhere / "system.json", R"({"version":1,"books":[]})");
         fs::create_directories(p.data);
         fs::create_symlink(p.elsewhere / "system.json", p.index);
       },
       "link"},
      {"a pipe",
       [](LibraryPlace& p) {
         fs::create_directories(p.data);
         ASSERT_EQ(::mkfifo(p.index.c_str(), 0600), 0);
       },
       "pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryPlace place;
    write_book(place.root / "A.velnor", manifest(kA, "A"));
    fs::create_directories(place.elsewhere);
    c.make(place);
    const auto outside = snapshot_of(place.elsewhere);

    ::testing::internal::CaptureStderr();
    auto library = Library::open(place.root, place.index);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(library.ok()) << library.error().message();
    ASSERT_EQ(library->entries().size(), 1u);
    EXPECT_EQ(library->entries()[0].id, kA);
    EXPECT_NE(err.find("the library index could not be read ("), std::string::npos) << err;
    EXPECT_NE(err.find("; it is kept as \""), std::string::npos) << err;

    const auto aside = kept_aside(place);
    ASSERT_EQ(aside.size(), 1u);
    const auto type = fs::symlink_status(aside[0]).type();
    if (c.kept == "folder") {
      EXPECT_EQ(test::read_bytes(aside[0] / "inside.txt"), "kept");
    } else if (c.kept == "link") {
      EXPECT_EQ(type, fs::file_type::symlink);
    } else if (c.kept == "pipe") {
      EXPECT_EQ(type, fs::file_type::fifo);
    } else {
      EXPECT_EQ(test::read_bytes(aside[0]), c.kept);
    }
    EXPECT_EQ(fs::symlink_status(place.index).type(), fs::file_type::regular);
    EXPECT_EQ(index_file::parse(test::read_bytes(place.index))->entries.size(), 1u);
    EXPECT_EQ(snapshot_of(place.elsewhere), outside);
  }
}

// The index is written only when the entries changed; a write that fails fails no
// listing, is reported once, and is made again at the next change.
TEST(IndexWrites, OnlyChangesAreWrittenAndAFailedWriteIsRetried) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  Library library = place.open();
  struct stat before {};
  ASSERT_EQ(::stat(place.index.c_str(), &before), 0);
  ASSERT_TRUE(library.refresh().ok());
  struct stat after {};
  ASSERT_EQ(::stat(place.index.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged index is not replaced";

  const std::string written = test::read_bytes(place.index);
  const fs::path blocker = place.data / ".library.json.writing";
  fs::create_directories(blocker / "x");  // the temporary file cannot be made
  write_book(place.root / "B.velnor", manifest(kB, "B"));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(library.refresh().ok());
  EXPECT_TRUE(library.refresh().ok());
  auto created = library.create(manifest("c1", "C"), "s");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(created.ok()) << "the book is written; only its index entry waits";
  EXPECT_EQ(library.entries().size(), 3u);
  EXPECT_EQ(test::read_bytes(place.index), written);
  std::size_t lines = 0;
  for (std::size_t at = err.find("the library index could not be written"); at != std::string::npos;
       at = err.find("the library index could not be written", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err;

  fs::remove_all(blocker);
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_EQ(index_file::parse(test::read_bytes(place.index))->entries.size(), 3u);
}

// A book file of the folder whose name is not UTF-8 cannot be listed under that name:
// the scan gives it the library's own name for its title, says so once, and lists it,
// its bytes unchanged. Handed over from elsewhere, such a path is refused.
TEST(FolderScan, ANameThatIsNotUtf8IsRenamedAfterItsTitle) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  write_book(place.root / "Café.velnor", manifest("c0", "Café"));
  const fs::path latin = place.root / std::string("caf\xe9.velnor");
  write_book(latin, manifest(kB, "Café"));
  const std::string latin_bytes = test::read_bytes(latin);
  ::testing::internal::CaptureStderr();
  auto library = Library::open(place.root, place.index);
  ASSERT_TRUE(library.ok()) << library.error().message();
  ASSERT_TRUE(library->refresh().ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const fs::path renamed = place.root / "Café 2.velnor";
  EXPECT_EQ(err, "a book file whose name is not UTF-8 is renamed after its title: \"" + (place.root / "caf").string() +
                     "\\xe9.velnor\" is now \"" + renamed.string() + "\"\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(latin)));
  EXPECT_EQ(test::read_bytes(renamed), latin_bytes);
  ASSERT_EQ(library->entries().size(), 3u);
  auto listed = std::find_if(library->entries().begin(), library->entries().end(),
                             [](const Entry& e) { return e.id == kB; });
  ASSERT_NE(listed, library->entries().end());
  EXPECT_EQ(listed->path, renamed);
  EXPECT_FALSE(listed->missing);
  EXPECT_TRUE(library->open_book(kB).ok());
  EXPECT_EQ(index_file::parse(test::read_bytes(place.index))->entries.size(), 3u);

  const fs::path elsewhere = place.root.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path outside = elsewhere / std::string("caf\xe9.velnor");
  write_book(outside, manifest("d1", "Dehors"));
  auto opened = library->open_external(outside);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "bad request: the path \"" + (elsewhere / "caf").string() + "\\xe9.velnor\" is not UTF-8");
  EXPECT_EQ(library->entries().size(), 3u);
  EXPECT_TRUE(fs::exists(outside)) << "a file outside the library keeps its name";
}

// A file of that kind that is no readable book is not renamed: it is left out with one
// line naming it, and everything else goes on.
TEST(FolderScan, ANameThatIsNotUtf8OnAFileThatIsNoBookIsLeftOutAndNamedOnce) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  const fs::path latin = place.root / std::string("caf\xe9.velnor");
  test::write_bytes(latin, "not a zip");
  ::testing::internal::CaptureStderr();
  auto library = Library::open(place.root, place.index);
  ASSERT_TRUE(library.ok());
  ASSERT_TRUE(library->refresh().ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "a book file whose name is not UTF-8 is not listed: \"" + (place.root / "caf").string() +
                     "\\xe9.velnor\"\n");
  EXPECT_EQ(test::read_bytes(latin), "not a zip");
  EXPECT_EQ(library->entries().size(), 1u);
}

// The library folder deleted while the application runs: listings answer, its books
// listed as missing; a save makes the folder again and writes the book.
TEST(FolderScan, AFolderDeletedWhileRunningListsMissingBooksAndASaveMakesItAgain) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  Library library = place.open();
  fs::remove_all(place.root);
  ASSERT_TRUE(library.refresh().ok());
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_TRUE(library.entries()[0].missing);
  ::testing::internal::CaptureStderr();
  auto saved = library.save_with(manifest(kA, "A"), "after", {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(err, "the library folder was gone and is made again: \"" + place.root.string() + "\"\n");
  EXPECT_EQ(archive::read(place.root / "A.velnor")->bytes, "after");
  EXPECT_FALSE(saved->missing);
}

// A book of the folder that is a link to a file elsewhere is saved and retitled in that
// file, beside which its temporary file is made; the link stays a link.
TEST(LinkedBooks, SavesAndRenamesGoThroughTheLinkToTheFileItNames) {
  LibraryPlace place;
  const fs::path real = place.elsewhere / "Night.velnor";
  write_book(real, manifest(kA, "Night"), "first", {{"journals/other.loro", "theirs"}});
  fs::create_directories(place.root);
  fs::create_symlink(real, place.root / "Night.velnor");
  Library library = place.open();
  ASSERT_EQ(library.entries().size(), 1u);

  auto saved = library.save_with(manifest(kA, "Night"), "second", {});
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place.root / "Night.velnor")));
  EXPECT_EQ(archive::read(real)->bytes, "second");
  EXPECT_EQ(*library.entry_names(kA), std::vector<std::string>{"journals/other.loro"});
  EXPECT_FALSE(fs::exists(place.root / ".Night.velnor.writing"));

  auto renamed = library.rename(kA, "Day");
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_EQ(renamed->path, place.root / "Day.velnor");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place.root / "Day.velnor")));
  EXPECT_EQ(peek(real)->title, "Day");
  EXPECT_EQ(archive::read(real)->bytes, "second");

  // A link to a copy of a listed book: the copy it names gets its own id.
  const fs::path copy = place.elsewhere / "Copy.velnor";
  fs::copy_file(real, copy);
  fs::create_symlink(copy, place.root / "Copy.velnor");
  ASSERT_TRUE(library.refresh().ok());
  ASSERT_EQ(library.entries().size(), 2u);
  EXPECT_NE(library.entries()[1].id, kA);
  EXPECT_EQ(peek(copy)->id, library.entries()[1].id);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place.root / "Copy.velnor")));
}

// What a reading would refuse is refused at writing, with nothing written: a title past
// the limit, a manifest past its size, a format this program cannot open.
TEST(WritingLimits, ABookThatCouldNotBeReadAgainIsNeverWritten) {
  LibraryPlace place;
  Library library = place.open();
  ASSERT_TRUE(library.create(manifest(kA, "Night"), "s").ok());
  const fs::path file = place.root / "Night.velnor";
  const std::string before = test::read_bytes(file);

  const std::string longest(kMaxTitleChars, 'x');
  const std::string too_long = longest + "x";
  const std::string too_long_accented = std::string(kMaxTitleChars, 'a') + "\xc3\xa9";
  Manifest big = manifest(kA, "Night");
  big.rest["lastSentence"] = std::string(9u << 20, 'w');
  const std::string title_refusal = "bad request: a book's title cannot be longer than 4096 characters";
  struct Case {
    const char* what;
    std::function<Status()> write;
    std::string failure;
  } cases[] = {
      {"rename to a title one character too long",
       [&] { return Status(library.rename(kA, too_long).error()); }, title_refusal},
      {"rename to a title one accented character too long",
       [&] { return Status(library.rename(kA, too_long_accented).error()); }, title_refusal},
      {"duplicate with a title too long",
       [&] { return Status(library.duplicate(kA, too_long, "t").error()); }, title_refusal},
      {"save with a manifest field of 9 MiB",
       [&] { return Status(library.save_with(big, "s2", {}).error()); },
       "bad request: the manifest is too large (9437291 bytes, at most 8388608)"},
      {"save with a format this program cannot open",
       [&] { return Status(library.save_with(manifest(kA, "Night", 2), "s2", {}).error()); },
       "this book uses format 2, this Velnor knows up to 1"},
      {"create with a format this program cannot open",
       [&] { return Status(library.create(manifest(kB, "Other", 2), "s2").error()); },
       "this book uses format 2, this Velnor knows up to 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status status = c.write();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.failure);
    EXPECT_EQ(test::read_bytes(file), before);
    EXPECT_EQ(library.entries().size(), 1u);
    EXPECT_EQ(library.entries()[0].manifest.title, "Night");
  }
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(place.root)) names.push_back(item.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Night.velnor"});

  auto renamed = library.rename(kA, longest);
  ASSERT_TRUE(renamed.ok()) << "the limit itself is a valid title";
  Library reopened = place.open();
  EXPECT_EQ(reopened.entries()[0].manifest.title, longest);
  EXPECT_FALSE(reopened.entries()[0].missing);
}

// A save that was under way while the book was renamed carries the old title: the book
// keeps the title the rename gave it.
TEST(Saves, KeepTheTitleOfTheLastRename) {
  LibraryPlace place;
  Library library = place.open();
  ASSERT_TRUE(library.create(manifest(kA, "Night"), "s").ok());
  ASSERT_TRUE(library.rename(kA, "Day").ok());
  Manifest stale = manifest(kA, "Night");
  stale.rest["words"] = 7;
  auto saved = library.save_with(stale, "later", {});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->manifest.title, "Day");
  EXPECT_EQ(saved->manifest.rest.at("words"), 7);
  EXPECT_EQ(peek(place.root / "Day.velnor")->title, "Day");
}

// The compressed bytes of an entry as stored in a book file, found by name.
std::string stored_bytes(const fs::path& book, const std::string& name) {
  auto reader = files::ZipReader::open(book);
  auto at = reader->find(name);
  if (!at) return "(absent)";
  auto location = reader->raw_location(*at);
  if (!location) return "(unreadable)";
  std::string raw(reader->entries()[*at].compressed_size, '\0');
  if (::pread(reader->descriptor(), raw.data(), raw.size(), static_cast<off_t>(location->data_offset)) !=
      static_cast<ssize_t>(raw.size())) {
    return "(short)";
  }
  return raw;
}

// A listed book whose file was damaged behind the library's back: it is shown as
// missing (or, with a readable manifest, as it is) and never opened as something else;
// its bytes stay as they were until a save, and the save first keeps them, whole, in
// the backups.
TEST(DamagedBooks, AreShownAsTheyAreAndKeptWholeBeforeAnySave) {
  using testing::RawEntry;
  const auto book_of = [](std::vector<RawEntry> entries) { return testing::build_zip(entries); };
  const auto mimetype = [] { return RawEntry::stored("mimetype", std::string(archive::kMimeType)); };
  const auto manifest_entry = [](const std::string& text) { return RawEntry::deflated("manifest.json", text); };
  const std::string sound_manifest = R"({"format":1,"id":")" + kA + R"(","title":"Night"})";
  RawEntry bad_snapshot = RawEntry::stored("book.loro", "snapshot bytes");
  bad_snapshot.crc ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    bool missing;        // the scan marks the entry missing
    std::string opened;  // the failure of an opening
  } cases[] = {
      {"not a zip archive", "a note, not a book", true, "archive: it is not a readable zip archive"},
      {"another kind of file", book_of({RawEntry::stored("mimetype", "application/epub+zip")}), true,
       "not a Velnor book: its mimetype is \"application/epub+zip\""},
      {"a manifest nested too deeply",
       book_of({mimetype(), manifest_entry(R"({"format":1,"id":")" + kA + R"(","title":"T","x":)" +
                                           std::string(100000, '[') + "}"),
                RawEntry::stored("book.loro", "s")}),
       true, "manifest: the manifest is nested too deeply"},
      {"a title past the limit",
       book_of({mimetype(), manifest_entry(R"({"format":1,"id":")" + kA + R"(","title":")" +
                                           std::string(kMaxTitleChars + 1, 't') + "\"}"),
                RawEntry::stored("book.loro", "s")}),
       true, "manifest: a book's title cannot be longer than 4096 characters"},
      {"a snapshot whose checksum fails", book_of({mimetype(), manifest_entry(sound_manifest), bad_snapshot}),
       false, "disk: the checksum does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryPlace place;
    write_book(place.root / "Night.velnor", manifest(kA, "Night"));
    Library library = place.open();
    library.set_backups_dir(place.data / "backups");
    const fs::path file = place.root / "Night.velnor";
    test::write_bytes(file, c.bytes);
    fs::create_directories(place.elsewhere);
    test::write_bytes(place.elsewhere / "other.txt", "outside");

    ASSERT_TRUE(library.refresh().ok());
    ASSERT_EQ(library.entries().size(), 1u);
    EXPECT_EQ(library.entries()[0].missing, c.missing);
    auto opened = library.open_book(kA);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message(), c.opened);
    EXPECT_EQ(test::read_bytes(file), c.bytes);

    auto saved = library.save_with(manifest(kA, "Night"), "written", {});
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(archive::read(file)->bytes, "written");
    if (c.missing) {
      std::vector<std::string> kept;
      for (const auto& item : fs::directory_iterator(place.data / "backups" / kA)) {
        kept.push_back(test::read_bytes(item.path()));
      }
      EXPECT_EQ(kept, std::vector<std::string>{c.bytes}) << "the damaged file is kept whole first";
    }
    EXPECT_EQ(snapshot_of(place.elsewhere), (std::map<std::string, std::string>{{"other.txt", "outside"}}));
  }
}

// Entries another tool wrote with a method this program cannot read, or encrypted, are
// carried raw, unread, by every rewrite: a save, a duplicate, the new id of a copy.
TEST(ForeignEntries, OtherMethodsAndEncryptedEntriesSurviveEveryRewrite) {
  using testing::RawEntry;
  LibraryPlace place;
  auto text = manifest_pretty(manifest(kA, "Night"));
  RawEntry lzma = RawEntry::stored("notes/draft.xz", "LZMA bytes");
  lzma.method = 14;
  RawEntry sealed = RawEntry::stored("notes/sealed.txt", "encrypted bytes");
  sealed.flag = 1;
  fs::create_directories(place.root);
  testing::write_file((place.root / "Night.velnor").string(),
                      testing::build_zip({RawEntry::stored("mimetype", std::string(archive::kMimeType)),
                                          RawEntry::deflated("manifest.json", *text),
                                          RawEntry::stored("book.loro", "snap"), lzma, sealed}));
  Library library = place.open();
  ASSERT_EQ(library.entries().size(), 1u);

  ASSERT_TRUE(library.save_with(manifest(kA, "Night"), "saved", {}).ok());
  auto copy = library.duplicate(kA, "Copy", "2026-12-18T20:00:00.000Z");
  ASSERT_TRUE(copy.ok()) << copy.error().message();
  fs::copy_file(place.root / "Night.velnor", place.root / "Night again.velnor");
  ASSERT_TRUE(library.refresh().ok());
  ASSERT_EQ(library.entries().size(), 3u) << "the copy made in the folder got its own id";
  for (const fs::path& book : {place.root / "Night.velnor", copy->path, place.root / "Night again.velnor"}) {
    SCOPED_TRACE(book.filename().string());
    EXPECT_EQ(stored_bytes(book, "notes/draft.xz"), "LZMA bytes");
    EXPECT_EQ(stored_bytes(book, "notes/sealed.txt"), "encrypted bytes");
  }
}

}  // namespace
}  // namespace velnor
