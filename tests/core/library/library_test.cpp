#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <optional>

#include "files/check_id.hpp"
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

// The writer changes the library folder behind the application's back; the next scan
// must list exactly what the folder holds, keeping every entry it had.
struct FolderScenario {
  const char* name;
  std::function<void(LibraryPlace&)> before;  // the folder before the library opens
  std::function<void(LibraryPlace&)> change;  // what the file manager does meanwhile
  std::function<void(LibraryPlace&, const Library&)> check;
};

TEST(LibraryFolderScan, Scenarios) {
  const FolderScenario scenarios[] = {
      {"a copy inside the folder gets its own id and entry",
       [](LibraryPlace& p) { write_book(p.root / "Night.velnor", manifest(kA, "Night")); },
       [](LibraryPlace& p) { fs::copy_file(p.root / "Night.velnor", p.root / "Night copy.velnor"); },
       [](LibraryPlace& p, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_EQ(lib.entries()[0].id, kA);
         EXPECT_EQ(lib.entries()[0].path, p.root / "Night.velnor");
         const Entry& copy = lib.entries()[1];
         EXPECT_EQ(copy.path, p.root / "Night copy.velnor");
         EXPECT_NE(copy.id, kA);
         EXPECT_EQ(copy.manifest.title, "Night");
         EXPECT_EQ(peek(copy.path)->id, copy.id);  // the file itself was re-identified
         EXPECT_EQ(peek(p.root / "Night.velnor")->id, kA);
       }},
      {"a book renamed in the folder keeps its id and place",
       [](LibraryPlace& p) {
         write_book(p.root / "A.velnor", manifest(kA, "A"));
         write_book(p.root / "B.velnor", manifest(kB, "B"));
       },
       [](LibraryPlace& p) { fs::rename(p.root / "A.velnor", p.root / "Z.velnor"); },
       [](LibraryPlace& p, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_EQ(lib.entries()[0].id, kA);
         EXPECT_EQ(lib.entries()[0].path, p.root / "Z.velnor");
         EXPECT_FALSE(lib.entries()[0].missing);
         EXPECT_EQ(lib.entries()[1].id, kB);
       }},
      {"after a lost index the first file in path order keeps a shared id",
       [](LibraryPlace& p) {
         write_book(p.root / "Night.velnor", manifest(kA, "Night"));
         fs::copy_file(p.root / "Night.velnor", p.root / "Night copy.velnor");
       },
       [](LibraryPlace& p) { fs::remove(p.index); },
       [](LibraryPlace& p, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         // A space sorts before a full stop: the copy comes first and keeps the id.
         EXPECT_EQ(lib.entries()[0].path, p.root / "Night copy.velnor");
         EXPECT_EQ(lib.entries()[0].id, kA);
         EXPECT_NE(lib.entries()[1].id, kA);
         EXPECT_EQ(peek(p.root / "Night.velnor")->id, lib.entries()[1].id);
       }},
      {"hidden files, capital extensions and sub-folders are not listed",
       [](LibraryPlace&) {},
       [](LibraryPlace& p) {
         write_book(p.root / ".Hidden.velnor", manifest(kA, "Hidden"));
         write_book(p.root / "Loud.VELNOR", manifest(kB, "Loud"));
         write_book(p.root / "sub" / "Inner.velnor", manifest("c1", "Inner"));
         write_book(p.root / "Other.velnor.bak", manifest("c2", "Bak"));
         test::write_bytes(p.root / "Broken.velnor", "not a zip");
       },
       [](LibraryPlace&, const Library& lib) { EXPECT_TRUE(lib.entries().empty()); }},
      {"a deleted book stays listed as missing",
       [](LibraryPlace& p) { write_book(p.root / "A.velnor", manifest(kA, "A")); },
       [](LibraryPlace& p) { fs::remove(p.root / "A.velnor"); },
       [](LibraryPlace&, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 1u);
         EXPECT_TRUE(lib.entries()[0].missing);
       }},
      {"another book written at a listed path: the old entry goes missing",
       [](LibraryPlace& p) { write_book(p.root / "A.velnor", manifest(kA, "A")); },
       [](LibraryPlace& p) { write_book(p.root / "A.velnor", manifest(kB, "Other")); },
       [](LibraryPlace& p, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_EQ(lib.entries()[0].id, kA);
         EXPECT_TRUE(lib.entries()[0].missing);
         EXPECT_EQ(lib.entries()[1].id, kB);
         EXPECT_EQ(lib.entries()[1].path, p.root / "A.velnor");
         EXPECT_FALSE(lib.entries()[1].missing);
       }},
      {"a book of format 2 is listed as too new",
       [](LibraryPlace&) {},
       [](LibraryPlace& p) { write_book(p.root / "New.velnor", manifest(kA, "New", 2)); },
       [](LibraryPlace&, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 1u);
         EXPECT_TRUE(lib.entries()[0].too_new);
       }},
      {"ids unusable in file names, or differing only in case, are reissued",
       [](LibraryPlace& p) { write_book(p.root / "A.velnor", manifest(kA, "A")); },
       [](LibraryPlace& p) {
         std::string upper = kA;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         write_book(p.root / "Shouting.velnor", manifest(upper, "Shouting"));
         write_book(p.root / "Dotted.velnor", manifest("../../evil", "Dotted"));
       },
       [](LibraryPlace& p, const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 3u);
         for (const auto& e : lib.entries()) {
           EXPECT_TRUE(files::check_id(e.id).ok()) << e.id;
           EXPECT_EQ(peek(e.path)->id, e.id);
         }
         EXPECT_EQ(test::entry_with_path(lib, p.root / "A.velnor")->id, kA);
         EXPECT_EQ(test::entry_with_path(lib, p.root / "Dotted.velnor")->manifest.title, "Dotted");
       }},
  };
  // Books just written are read again at the next run; books written long before are
  // taken from the index while their files are unchanged.
  for (bool settled : {false, true}) {
    for (const auto& s : scenarios) {
      SCOPED_TRACE(std::string(s.name) + (settled ? ", books settled" : ""));
      LibraryPlace place;
      if (settled) place.settle();
      s.before(place);
      { Library first = place.open(); }
      s.change(place);
      Library library = place.open();
      s.check(place, library);
      // The index written by that scan reads back to the same entries.
      auto reread = index_file::parse(test::read_bytes(place.index));
      ASSERT_TRUE(reread.ok());
      EXPECT_EQ(reread->entries, library.entries());
    }
  }
}

TEST(LibraryFolderScan, AMissingBookComesBackAtItsPath) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  Library library = place.open();
  fs::rename(place.root / "A.velnor", place.temp.path() / "away");
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_TRUE(library.entries()[0].missing);
  fs::rename(place.temp.path() / "away", place.root / "A.velnor");
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_FALSE(library.entries()[0].missing);
}

TEST(LibraryFolderScan, BooksOutsideTheFolderStayListed) {
  LibraryPlace place;
  write_book(place.elsewhere / "Far.velnor", manifest(kB, "Far"));
  {
    Library library = place.open();
    ASSERT_TRUE(library.open_external(place.elsewhere / "Far.velnor").ok());
  }
  Library again = place.open();
  ASSERT_EQ(again.entries().size(), 1u);
  EXPECT_EQ(again.entries()[0].path, fs::canonical(place.elsewhere / "Far.velnor"));
  EXPECT_FALSE(again.entries()[0].missing);
}

TEST(LibraryFolderScan, RefreshChangedOnlyWhenTheListChanged) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  Library library = place.open();
  auto before = fs::last_write_time(place.index);
  auto same = library.refresh_changed();
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(*same);
  EXPECT_GE(fs::last_write_time(place.index), before);  // written all the same
  write_book(place.root / "B.velnor", manifest(kB, "B"));
  EXPECT_TRUE(*library.refresh_changed());
  Manifest retitled = manifest(kB, "B");
  retitled.rest["words"] = 3;
  write_book(place.root / "B.velnor", retitled);
  EXPECT_TRUE(*library.refresh_changed());
  EXPECT_FALSE(*library.refresh_changed());
}

TEST(LibraryFolderScan, AnUnlistableFolderFailsAndChangesNothing) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  Library library = place.open();
  fs::remove_all(place.root);
  test::write_bytes(place.root, "a file where the folder was");
  Status refreshed = library.refresh();
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error().kind(), Error::Kind::Io);
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_FALSE(library.entries()[0].missing);
}

TEST(LibraryIndex, FileFormat) {
  LibraryPlace place;
  Manifest m = manifest(kA, "Été");
  m.rest["zeta"] = 1;
  m.rest["alpha"] = {{"y", 2}, {"x", 3}};
  write_book(place.root / "A.velnor", m);
  Library library = place.open();
  std::string text = test::read_bytes(place.index);
  const std::string expected_start = "{\n  \"version\": 1,\n  \"books\": [\n    {\n      \"id\": \"" + kA +
                                     "\",\n      \"path\": \"";
  EXPECT_EQ(text.rfind(expected_start, 0), 0u) << text;
  // Entry keys in their fixed order; manifest keys format, id, title, then by bytes.
  auto at = [&](const char* needle) { return text.find(needle); };
  EXPECT_LT(at("\"path\""), at("\"manifest\""));
  EXPECT_LT(at("\"manifest\""), at("\"missing\""));
  EXPECT_LT(at("\"missing\""), at("\"tooNew\""));
  EXPECT_LT(at("\"title\": \"Été\""), at("\"alpha\""));
  EXPECT_LT(at("\"x\": 3"), at("\"y\": 2"));
  EXPECT_LT(at("\"alpha\""), at("\"zeta\""));
  auto j = entry_to_json(library.entries()[0]);
  ASSERT_TRUE(j.ok());
  std::string compact = j->dump();
  EXPECT_EQ(compact.rfind("{\"id\":\"" + kA + "\",\"path\":", 0), 0u) << compact;
  EXPECT_NE(compact.find(",\"missing\":false,\"tooNew\":false}"), std::string::npos) << compact;
}

TEST(LibraryIndex, ReadingRules) {
  const std::string m = R"({"format":1,"id":"x1","title":"X"})";
  const auto with_file = [&](const std::string& file) {
    return R"({"version":1,"books":[{"id":"x1","path":"/p","manifest":)" + m + R"(,"file":)" + file + "}]}";
  };
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> entries;  // nothing: the index is unreadable
    bool stamped = false;                 // the entry's file stamp was read
  } cases[] = {
      {"valid", R"({"version":1,"books":[{"id":"x1","path":"/p","manifest":)" + m + "}]}", 1},
      {"a file stamp", with_file(R"({"device":2049,"inode":12,"size":300,"modified":[-5,0],"changed":[1766000000,999999999]})"), 1, true},
      {"a file stamp that is not one is left out",
       with_file(R"({"device":2049,"inode":12,"size":300,"modified":[1,1000000000],"changed":[1,0]})"), 1, false},
      {"a file stamp without its inode is left out",
       with_file(R"({"device":2049,"size":300,"modified":[1,0],"changed":[1,0]})"), 1, false},
      {"flags absent read as false", R"({"version":1,"other":0,"books":[{"id":"x1","path":"/p","manifest":)" + m + R"(,"more":1}]})", 1},
      {"version 2", R"({"version":2,"books":[]})", std::nullopt},
      {"no version", R"({"books":[]})", std::nullopt},
      {"no books", R"({"version":1})", std::nullopt},
      {"an entry without manifest", R"({"version":1,"books":[{"id":"x1","path":"/p"}]})", std::nullopt},
      {"a manifest without title", R"({"version":1,"books":[{"id":"x1","path":"/p","manifest":{"format":1,"id":"x1"}}]})", std::nullopt},
      {"trailing characters", R"({"version":1,"books":[]} x)", std::nullopt},
      {"not JSON", "{", std::nullopt},
      {"deep nesting", std::string(100000, '['), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = index_file::parse(c.text);
    ASSERT_EQ(got.ok(), c.entries.has_value());
    if (got) {
      EXPECT_EQ(got->entries.size(), *c.entries);
      EXPECT_FALSE(got->entries[0].missing);
      EXPECT_FALSE(got->entries[0].too_new);
      ASSERT_EQ(got->files.size(), got->entries.size());
      EXPECT_EQ(got->files[0].has_value(), c.stamped);
    }
  }
}

// The entries of books kept outside the library folder exist only in the index: an
// index that cannot be read is kept aside, never overwritten.
TEST(LibraryIndex, AnUnreadableIndexIsKeptAside) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  const std::string bad = R"({"version":2,"books":[{"id":"far","path":"/far.velnor"}]})";
  test::write_bytes(place.index, bad);
  Library library = place.open();
  ASSERT_EQ(library.entries().size(), 1u);  // the folder's books come back
  std::vector<fs::path> aside;
  for (const auto& item : fs::directory_iterator(place.data)) {
    if (item.path().filename().string().rfind("library.json.bad-", 0) == 0) aside.push_back(item.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_bytes(aside[0]), bad);
  EXPECT_TRUE(index_file::parse(test::read_bytes(place.index)).ok());

  // A second bad index in the same second takes the next free name.
  auto secs = aside[0].filename().string().substr(std::string("library.json.bad-").size());
  test::write_bytes(place.index, "{");
  auto again = index_file::move_aside(place.index, std::stoull(secs));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->filename().string(), "library.json.bad-" + secs + "-2");
}

TEST(LibraryIndex, APathThatIsNotUtf8CannotBeSaved) {
  Entry entry{"x1", fs::path(std::string("/p/\xff.velnor")), manifest("x1", "X"), false, false};
  auto j = entry_to_json(entry);
  ASSERT_FALSE(j.ok());
  EXPECT_EQ(j.error().message(), "manifest: path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

namespace fs = std::filesystem;
using test::kA;
using test::kB;
using test::LibraryPlace;
using test::manifest;
using test::write_book;

// Changes made while the application runs, seen by the next scan of the same library:
// a scan reads again every file whose identity changed, even when its size and its
// modification time are what they were.
struct RunningScenario {
  const char* name;
  std::function<void(LibraryPlace&)> change;
  std::function<void(const Library&)> check;
};

// Puts back the modification time a file had, as a copy that keeps times does.
void keep_time(const fs::path& path, const std::function<void()>& change) {
  const auto before = fs::last_write_time(path);
  change();
  fs::last_write_time(path, before);
}

TEST(LibraryRunningScan, Scenarios) {
  const RunningScenario scenarios[] = {
      {"a book rewritten in place with a title of the same length, its time kept",
       [](LibraryPlace& p) { keep_time(p.root / "A.velnor", [&] { write_book(p.root / "A.velnor", manifest(kA, "Z")); }); },
       [](const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_EQ(lib.entries()[0].manifest.title, "Z");
       }},
      {"another book moved over one, its time made the same",
       [](LibraryPlace& p) {
         write_book(p.elsewhere / "B.velnor", manifest(kB, "A"));
         fs::last_write_time(p.elsewhere / "B.velnor", fs::last_write_time(p.root / "A.velnor"));
         fs::remove(p.root / "B.velnor");
         fs::rename(p.elsewhere / "B.velnor", p.root / "A.velnor");
       },
       [](const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_TRUE(lib.entries()[0].missing);  // book A is no longer there
         EXPECT_EQ(lib.entries()[1].id, kB);
         EXPECT_FALSE(lib.entries()[1].missing);
         EXPECT_EQ(lib.entries()[1].path, lib.root() / "A.velnor");
       }},
      {"a book damaged in place, its size and time kept",
       [](LibraryPlace& p) {
         keep_time(p.root / "B.velnor", [&] {
           std::string bytes = test::read_bytes(p.root / "B.velnor");
           std::fill(bytes.begin(), bytes.begin() + 4, 'x');
           test::write_bytes(p.root / "B.velnor", bytes);
         });
       },
       [](const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_FALSE(lib.entries()[0].missing);
         EXPECT_TRUE(lib.entries()[1].missing);
       }},
      {"nothing changed",
       [](LibraryPlace&) {},
       [](const Library& lib) {
         ASSERT_EQ(lib.entries().size(), 2u);
         EXPECT_EQ(lib.entries()[0].manifest.title, "A");
         EXPECT_EQ(lib.entries()[1].manifest.title, "B");
       }},
  };
  // Seen by the next scan of the same run, and by the first scan of the next run, which
  // takes from the index what books written long before held.
  for (bool next_run : {false, true}) {
    for (const auto& s : scenarios) {
      SCOPED_TRACE(std::string(s.name) + (next_run ? ", next run" : ""));
      LibraryPlace place;
      if (next_run) place.settle();
      write_book(place.root / "A.velnor", manifest(kA, "A"));
      write_book(place.root / "B.velnor", manifest(kB, "B"));
      std::optional<Library> library = place.open();
      s.change(place);
      if (next_run) {
        library = place.open();
      } else {
        ASSERT_TRUE(library->refresh().ok());
      }
      s.check(*library);
    }
  }
}

// The index keeps, for books written long before, the stamp of the file their manifest
// was read from; the next run reads only the files whose stamps changed.
TEST(LibraryRunningScan, TheNextRunReadsOnlyChangedFiles) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  write_book(place.root / "B.velnor", manifest(kB, "B"));
  std::uint64_t now = system_seconds();
  place.clock = [&now] { return now; };
  {
    Library fresh = place.open();
    // Books changed in the seconds before their reading are not vouched for: they may
    // have changed again under the same stamp.
    EXPECT_EQ(test::read_bytes(place.index).find("\"file\""), std::string::npos);
    // Once those seconds have passed, a scan reads them again and the index keeps them.
    now += 10;
    ASSERT_TRUE(fresh.refresh().ok());
  }
  auto index = index_file::parse(test::read_bytes(place.index));
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->files.size(), 2u);
  ASSERT_TRUE(index->files[0] && index->files[1]);
  EXPECT_EQ(index->files[0], FileStamp::of(place.root / "A.velnor"));

  // What the index says stands for an unchanged file: a title put in the index shows.
  place.settle();
  std::string text = test::read_bytes(place.index);
  const std::string title = "\"title\": \"A\"";
  ASSERT_NE(text.find(title), std::string::npos);
  text.replace(text.find(title), title.size(), "\"title\": \"From the index\"");
  test::write_bytes(place.index, text);
  {
    Library second = place.open();
    EXPECT_EQ(second.entries()[0].manifest.title, "From the index");
    EXPECT_EQ(test::read_bytes(place.index), text);  // nothing changed: not written again
  }
  // A file touched since is read again.
  fs::last_write_time(place.root / "A.velnor", fs::last_write_time(place.root / "A.velnor") - std::chrono::hours(1));
  Library third = place.open();
  EXPECT_EQ(third.entries()[0].manifest.title, "A");
  EXPECT_EQ(third.entries()[1].manifest.title, "B");
}

// A book rewritten with the same manifest changes only its stamp: the index is written
// again when the new stamp has settled, not for the old one going stale.
TEST(LibraryRunningScan, TheIndexIsWrittenWhenAStampSettles) {
  LibraryPlace place;
  write_book(place.root / "A.velnor", manifest(kA, "A"));
  std::uint64_t now = system_seconds() + 10;
  place.clock = [&now] { return now; };
  Library library = place.open();
  const auto written = [&] { return FileStamp::of(place.index); };
  const auto kept_stamp = [&] { return index_file::parse(test::read_bytes(place.index))->files.at(0); };
  ASSERT_TRUE(kept_stamp());

  const auto before = written();
  write_book(place.root / "A.velnor", manifest(kA, "A"), "another snapshot");
  now = system_seconds();  // the rewrite is seconds old at most
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_EQ(written(), before);

  now += 10;
  ASSERT_TRUE(library.refresh().ok());
  EXPECT_NE(written(), before);
  EXPECT_EQ(kept_stamp(), FileStamp::of(place.root / "A.velnor"));
}

// Enough books that the scan reads them on several threads.
TEST(LibraryRunningScan, ManyBooksReadTogetherAreEachListedOnce) {
  LibraryPlace place;
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "0c0c0c0c-0000-4000-8000-%012d", i);
    ids.emplace_back(id);
    write_book(place.root / ("Book " + std::to_string(i) + ".velnor"), manifest(id, "Book " + std::to_string(i)));
  }
  Library library = place.open();
  ASSERT_EQ(library.entries().size(), 100u);
  std::vector<std::string> listed;
  for (const auto& e : library.entries()) {
    listed.push_back(e.id);
    EXPECT_EQ(e.manifest.title, e.path.stem().string());
    EXPECT_FALSE(e.missing);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, ids);
}

}  // namespace
}  // namespace velnor
