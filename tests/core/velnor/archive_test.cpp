/*
 * Checks how a book, a ZIP archive with a mimetype, a manifest, a snapshot and extra entries, is
 * read and rewritten. Many tests build an archive entry by entry in a scratch directory, so that
 * sizes, checksums and order can be wrong on purpose, then call the archive functions and compare
 * exact error texts or the entries left on disk. A carrying rewrite replaces the entries it is
 * given and brings the others over, while write_fresh carries none. Refused writes must leave the
 * old content in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/raw_zip.hpp"
#include "files/zip_reader.hpp"
#include "support/scratch_dir.hpp"
#include "velnor/archive.hpp"

namespace velnor::archive {
namespace {

using test::ScratchDir;
using testing::RawEntry;
namespace fs = std::filesystem;

const std::string kManifest = R"({"format":1,"id":"b1","title":"Night","words":3})";

RawEntry mimetype() { return RawEntry::stored("mimetype", "application/x-velnor"); }
RawEntry manifest(const std::string& json = kManifest) { return RawEntry::deflated("manifest.json", json); }
RawEntry snapshot(const std::string& bytes = "LORO snapshot") { return RawEntry::stored("book.loro", bytes); }

// The default name gives the same path each time, so a second call in one test replaces the book
// of the first.
fs::path put(const ScratchDir& dir, const std::vector<RawEntry>& entries, const std::string& name = "Night.velnor") {
  const fs::path path = dir / name;
  testing::write_file(path.string(), testing::build_zip(entries));
  return path;
}

// Returns the raw names in archive order, without the filter of entry_names. An archive that does
// not open gives an empty list, so the caller's comparison fails instead of crashing.
std::vector<std::string> names_in(const fs::path& path) {
  std::vector<std::string> names;
  auto reader = files::ZipReader::open(path);
  if (reader)
    for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

TEST(BookFile, RefusalsAndTheirTexts) {
  ScratchDir dir;
  struct Case {
    const char* label;
    std::vector<RawEntry> entries;
    std::string peek;  // message of peek_manifest, empty: it succeeds
    // Empty means success here as well, and then the snapshot and title must match the sample.
    std::string read;  // message of read
  };
  // Placed last and compressed, this mimetype is still accepted: reading does not depend on its
  // position or method, though the writer puts it first and stored.
  RawEntry deflated_mime = RawEntry::deflated("mimetype", "application/x-velnor");
  const Case cases[] = {
      {"no mimetype", {manifest(), snapshot()}, "not a Velnor book: it has no mimetype",
       "not a Velnor book: it has no mimetype"},
      {"mimetype with a newline", {RawEntry::stored("mimetype", "application/x-velnor\n"), manifest(), snapshot()},
       "not a Velnor book: its mimetype is \"application/x-velnor\n\"",
       "not a Velnor book: its mimetype is \"application/x-velnor\n\""},
      {"another mimetype", {RawEntry::stored("mimetype", "application/epub+zip"), manifest(), snapshot()},
       "not a Velnor book: its mimetype is \"application/epub+zip\"",
       "not a Velnor book: its mimetype is \"application/epub+zip\""},
      {"mimetype not first and compressed", {manifest(), snapshot(), deflated_mime}, "", ""},
      {"no manifest", {mimetype(), snapshot()}, "not a Velnor book: it has no manifest.json",
       "not a Velnor book: it has no manifest.json"},
      {"no book.loro", {mimetype(), manifest()}, "", "not a Velnor book: it has no book.loro"},
      {"format 2", {mimetype(), manifest(R"({"format":2,"id":"b1","title":"Night"})"), snapshot()}, "",
       "this book uses format 2, this Velnor knows up to 1"},
      {"format 0", {mimetype(), manifest(R"({"format":0,"id":"b1","title":"Night"})"), snapshot()}, "", ""},
      {"broken manifest", {mimetype(), manifest(R"({"format":1,"id":"b1"})"), snapshot()},
       "manifest: missing field \"title\"", "manifest: missing field \"title\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = put(dir, c.entries);
    auto peeked = peek_manifest(path);
    if (c.peek.empty()) {
      EXPECT_TRUE(peeked.ok()) << peeked.error().message();
    } else {
      ASSERT_FALSE(peeked.ok());
      EXPECT_EQ(peeked.error().message(), c.peek);
    }
    auto book = read(path);
    if (c.read.empty()) {
      ASSERT_TRUE(book.ok()) << book.error().message();
      EXPECT_EQ(book->bytes, "LORO snapshot");
      EXPECT_EQ(book->manifest.title, "Night");
    } else {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error().message(), c.read);
    }
    // read_manifest ignores a lacking book.loro but refuses a newer format, so it can fail where
    // peek_manifest succeeds. For the case without book.loro, peek is empty and read has no
    // "format 2", so success is expected; for format 2 the second half turns false.
    EXPECT_EQ(read_manifest(path).ok(), c.peek.empty() && c.read.find("format 2") == std::string::npos);
  }
  const fs::path too_new = put(dir, {mimetype(), manifest(R"({"format":2,"id":"b1","title":"N"})"), snapshot()});
  // The error carries both numbers, the book's format and the highest known one. peek_manifest
  // still returns the manifest of such a book, so a caller can learn its format.
  EXPECT_EQ(read_manifest(too_new).error(), Error::too_new(2, 1));
  EXPECT_EQ(read(too_new).error(), Error::too_new(2, 1));
  EXPECT_EQ(peek_manifest(too_new)->format, 2u);
}

TEST(BookFile, FilesThatAreNoArchives) {
  ScratchDir dir;
  EXPECT_EQ(read(dir / "missing.velnor").error().kind(), Error::Kind::Io);
  testing::write_file((dir / "text.velnor").string(), "just text");
  EXPECT_EQ(read(dir / "text.velnor").error().kind(), Error::Kind::Zip);
}

TEST(BookFile, ReadCapsStopSmallBombs) {
  ScratchDir dir;
  // 16 MiB of spaces deflate to about 16 KiB: a manifest beyond its cap.
  RawEntry fat_manifest = RawEntry::deflated("manifest.json", std::string(16 << 20, ' '));
  // 1 MiB of one letter packs very small, so the cap has to act on the unpacked length. The error
  // text leaves out the content, unlike the one for a short wrong mimetype.
  RawEntry fat_mime = RawEntry::deflated("mimetype", std::string(1 << 20, 'a'));
  RawEntry huge_loro = RawEntry::stored("book.loro", "small");
  huge_loro.size = 300u << 20;  // a declared size beyond the cap is refused before reading
  EXPECT_EQ(peek_manifest(put(dir, {mimetype(), fat_manifest, snapshot()})).error().message(),
            "bad request: the entry \"manifest.json\" is too big");
  EXPECT_EQ(peek_manifest(put(dir, {fat_mime, manifest(), snapshot()})).error().message(),
            "not a Velnor book: its mimetype is too long");
  EXPECT_EQ(read(put(dir, {mimetype(), manifest(), huge_loro})).error().message(),
            "bad request: the entry \"book.loro\" is too big");
  // A declared size that lies low: only that much is read, then the checksum fails.
  RawEntry lying = RawEntry::deflated("manifest.json", kManifest + std::string(4 << 20, ' '));
  // The first 48 bytes, as many as declared, are a complete and valid manifest. Parsing would
  // therefore succeed, and only the checksum shows that more content followed.
  lying.size = static_cast<std::uint32_t>(kManifest.size());
  EXPECT_EQ(peek_manifest(put(dir, {mimetype(), lying, snapshot()})).error(),
            Error::io("the checksum does not match"));
}

TEST(BookFile, EntryNameRule) {
  const std::string id64(64, 'a');
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  for (const std::string& name : {std::string("journals/abc.loro"), "journals/" + id64 + ".loro",
                                  std::string("journals/A-9.loro"), "assets/sha256-" + digest,
                                  std::string("index/manuscript.json")})
    EXPECT_TRUE(check_entry_name(name).ok()) << name;
  // Several names break just one rule: digest.substr(1) with "A" or "g" added is again 64
  // characters long, so only the character fails, being uppercase or beyond f. Dropping or adding
  // a digit fails on length. book.loro is refused although a book needs one, because the rule
  // covers only extra entries.
  for (const std::string& name :
       {std::string("journals/.loro"), std::string("journals/a_b.loro"), std::string("journals/abc.txt"),
        std::string("Journals/abc.loro"), "journals/" + id64 + "a.loro", std::string("journals/../x.loro"),
        std::string("../x"), std::string("journals/a/b.loro"), std::string("book.loro"),
        "assets/sha256-" + digest.substr(1), "assets/sha256-" + digest + "0", "assets/sha256-" + digest.substr(1) + "A",
        "assets/sha256-" + digest.substr(2) + "/x", "assets/sha512-" + digest, "assets/" + digest,
        "assets/sha256-" + digest.substr(1) + "g", std::string("index/manuscript.json/x"), std::string("index/other.json"),
        std::string("index/Manuscript.json")}) {
    const Status status = check_entry_name(name);
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error().message(), "bad request: invalid entry name \"" + name + "\"");
  }
}

TEST(BookFile, ListsAndReadsJournals) {
  ScratchDir dir;
  // journals/a.loro occurs twice, both times after b. The list must be sorted and name it once,
  // and reading must return the first copy. notes.txt is in the archive but not in the list.
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored("journals/b.loro", "B"),
                                  RawEntry::deflated("journals/a.loro", "A journal"), RawEntry::stored("notes.txt", "n"),
                                  RawEntry::stored("journals/a.loro", "second a")});
  EXPECT_EQ(*entry_names(path), (std::vector<std::string>{"journals/a.loro", "journals/b.loro"}));
  EXPECT_EQ(*read_entry(path, "journals/a.loro"), "A journal");
  EXPECT_EQ(read_entry(path, "journals/x.loro").error().message(),
            "bad request: the book has no entry \"journals/x.loro\"");
  EXPECT_EQ(read_entry(dir / "does-not-exist", "../x").error().message(),
            "bad request: invalid entry name \"../x\"")
      << "the name is checked before the file is opened";
}

TEST(BookFile, AssetsAreListedApartFromJournals) {
  ScratchDir dir;
  const std::string a = "assets/sha256-" + std::string(64, 'a');
  const std::string b = "assets/sha256-" + std::string(64, 'b');
  // b is stored before a, so the expected order below proves sorting. assets/notes.txt lies in the
  // right folder but has no digest name: it is neither listed nor readable.
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored(b, "B picture"),
                                  RawEntry::stored("journals/me.loro", "mine"), RawEntry::deflated(a, "A picture"),
                                  RawEntry::stored("assets/notes.txt", "not an asset")});
  EXPECT_EQ(*entry_names(path), (std::vector<std::string>{"journals/me.loro"})) << "journals only, by default";
  EXPECT_EQ(*entry_names(path, EntryKind::Assets), (std::vector<std::string>{a, b}));
  EXPECT_EQ(*read_entry(path, a), "A picture");
  EXPECT_EQ(read_entry(path, "assets/notes.txt").error().message(),
            "bad request: invalid entry name \"assets/notes.txt\"");
  // Only the new asset is passed in; a and b must come across from the old file.
  ASSERT_TRUE(write_carrying(path, read(path)->manifest, "s", {{"assets/sha256-" + std::string(64, 'c'), "C"}}, false).ok());
  EXPECT_EQ(*entry_names(path, EntryKind::Assets),
            (std::vector<std::string>{a, b, "assets/sha256-" + std::string(64, 'c')}));
  EXPECT_EQ(*read_entry(path, b), "B picture") << "carried across the rewrite";
  EXPECT_EQ(entry_kind("pictures").error().message(), "bad request: unknown entry kind \"pictures\"");
}

TEST(BookFile, KeepsTheManuscriptIndexApartFromJournalsAndAssets) {
  ScratchDir dir;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored("journals/me.loro", "mine")});
  EXPECT_EQ(read_entry(path, "index/manuscript.json").error().message(),
            "bad request: the book has no entry \"index/manuscript.json\"");
  ASSERT_TRUE(write_carrying(path, read(path)->manifest, "s", {{"index/manuscript.json", "{\"v\":1}"}}, false).ok());
  EXPECT_EQ(*read_entry(path, "index/manuscript.json"), "{\"v\":1}");
  // The same name is passed again. The old copy must give way, because a read returns the first
  // entry of that name and a carried duplicate could hide the new one.
  ASSERT_TRUE(write_carrying(path, read(path)->manifest, "t", {{"index/manuscript.json", "{\"v\":2}"}}, false).ok());
  EXPECT_EQ(*read_entry(path, "index/manuscript.json"), "{\"v\":2}") << "a save replaces it";
  EXPECT_EQ(*entry_names(path), (std::vector<std::string>{"journals/me.loro"}));
  EXPECT_TRUE(entry_names(path, EntryKind::Assets)->empty());
}

TEST(BookFile, WritesTheEntriesInTheirOrderAndForm) {
  ScratchDir dir;
  const fs::path path = dir / "Night.velnor";
  auto m = parse_manifest(kManifest);
  ASSERT_TRUE(write_carrying(path, *m, "snap", {{"journals/me.loro", "mine"}}, false).ok());
  auto reader = files::ZipReader::open(path);
  ASSERT_TRUE(reader.ok());
  const auto& e = reader->entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "mimetype");
  // In ZIP, method 0 is stored and 8 is deflate. The snapshot and the journal stay uncompressed,
  // the manifest does not.
  EXPECT_EQ(e[0].method, 0);
  EXPECT_EQ(*reader->read_all(0, 64), "application/x-velnor");
  EXPECT_EQ(e[1].name, "manifest.json");
  EXPECT_EQ(e[1].method, 8);
  EXPECT_EQ(*reader->read_all(1, 1000), *manifest_pretty(*m));
  EXPECT_EQ(e[2].name, "book.loro");
  EXPECT_EQ(e[2].method, 0);
  EXPECT_EQ(e[3].name, "journals/me.loro");
  EXPECT_EQ(e[3].method, 0);
  // The mimetype's bytes sit right after the first local header, as readers sniff them.
  EXPECT_EQ(testing::read_file(path).substr(30, 28), "mimetypeapplication/x-velnor");
}

TEST(BookFile, SavingReplacesThisComputersJournalAndCarriesTheOthers) {
  ScratchDir dir;
  RawEntry theirs = RawEntry::deflated("journals/theirs.loro", std::string(5000, 't'));
  // A distinctive date makes visible whether the carried entry keeps its own metadata or gets that
  // of the new write.
  theirs.dos_date = 0x5A8C6B21;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored("journals/mine.loro", "old"),
                                  theirs, RawEntry::stored("notes/plan.txt", "plan")});
  auto m = read(path)->manifest;
  m.title = "Night, revised";
  ASSERT_TRUE(write_carrying(path, m, "new snap", {{"journals/mine.loro", "new"}}, false).ok());
  auto book = read(path);
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(book->manifest.title, "Night, revised");
  EXPECT_EQ(book->manifest.rest["words"], 3);
  EXPECT_EQ(book->bytes, "new snap");
  EXPECT_EQ(*read_entry(path, "journals/mine.loro"), "new");
  EXPECT_EQ(*read_entry(path, "journals/theirs.loro"), std::string(5000, 't'));
  // The new journal comes right after the book's own three entries, followed by the carried ones.
  // notes/plan.txt is kept too, although it is neither a journal nor an asset.
  EXPECT_EQ(names_in(path), (std::vector<std::string>{"mimetype", "manifest.json", "book.loro", "journals/mine.loro",
                                                      "journals/theirs.loro", "notes/plan.txt"}));
  auto reader = files::ZipReader::open(path);
  // Index 4 is journals/theirs.loro in the list above. Its date and method 8 are unchanged,
  // although a journal passed in by the caller is written with method 0.
  EXPECT_EQ(reader->entries()[4].dos_date, 0x5A8C6B21u);
  EXPECT_EQ(reader->entries()[4].method, 8);
}

TEST(BookFile, RefusesABadExtraNameBeforeWriting) {
  ScratchDir dir;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot()});
  const std::string before = testing::read_file(path.string());
  const Status status = write_carrying(path, read(path)->manifest, "x", {{"journals/ok.loro", "1"}, {"../evil", "2"}}, false);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "bad request: invalid entry name \"../evil\"");
  EXPECT_EQ(testing::read_file(path.string()), before);
}

TEST(BookFile, WriteFreshReplacesWhateverStoodThere) {
  ScratchDir dir;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored("journals/x.loro", "j")});
  ASSERT_TRUE(write_fresh(path, read(path)->manifest, "clean").ok());
  EXPECT_EQ(names_in(path), (std::vector<std::string>{"mimetype", "manifest.json", "book.loro"}));
  EXPECT_EQ(read(path)->bytes, "clean");
  // The default replaces an existing file; MustBeNew has to fail instead and leave the earlier
  // content, as the next read shows.
  const Status taken = write_fresh(path, read(path)->manifest, "other", files::Overwrite::MustBeNew);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(read(path)->bytes, "clean");
}

TEST(BookFile, RewriteManifestAndReissue) {
  ScratchDir dir;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), RawEntry::stored("journals/x.loro", "j")});
  auto renamed = rewrite_manifest_carrying(path, false, [](Manifest& m) { m.title = "Day"; });
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(read(path)->manifest.title, "Day");
  EXPECT_EQ(read(path)->bytes, "LORO snapshot");
  EXPECT_EQ(*read_entry(path, "journals/x.loro"), "j");
  // reissue gives the same book a new id and returns it, and the stored manifest must agree. The
  // title stays the changed one, so the manifest is taken from the file.
  auto reissued = reissue(path);
  ASSERT_TRUE(reissued.ok());
  EXPECT_NE(reissued->id, "b1");
  EXPECT_EQ(read(path)->manifest.id, reissued->id);
  EXPECT_EQ(read(path)->manifest.title, "Day");
}

TEST(BookFile, ReissueOfABookBeyondTheEntryLimitFailsAndChangesNothing) {
  ScratchDir dir;
  std::vector<RawEntry> entries = {mimetype(), manifest(), snapshot()};
  // With the first three entries this makes 300. Counted in order, extra/252 is entry 256 and
  // extra/253 is entry 257, the one named in the error. Reading such a book still works, as the
  // last check shows; only the rewrite fails.
  for (int i = 0; i < 297; ++i) entries.push_back(RawEntry::stored("extra/" + std::to_string(i), "e"));
  const fs::path path = put(dir, entries);
  const std::string before = testing::read_file(path.string());
  auto reissued = reissue(path);
  ASSERT_FALSE(reissued.ok());
  EXPECT_EQ(reissued.error().kind(), Error::Kind::CarryFailed);
  EXPECT_EQ(reissued.error().message(),
            "archive: the other entries could not be kept: the entry \"extra/253\" breaks a limit of the archive");
  EXPECT_EQ(testing::read_file(path.string()), before);
  EXPECT_EQ(read(path)->manifest.id, "b1");
}

TEST(BookFile, LenientRewriteLeavesOutWhatCannotBeKept) {
  ScratchDir dir;
  RawEntry bad = RawEntry::stored("journals/bad.loro", "damaged");
  // Flipping bits of the recorded checksum damages the entry while its bytes stay as they were;
  // XOR with a nonzero value cannot give back the old sum.
  bad.crc ^= 7;
  const fs::path path = put(dir, {mimetype(), manifest(), snapshot(), bad, RawEntry::stored("journals/ok.loro", "ok")});
  auto m = read(path)->manifest;
  ASSERT_TRUE(write_carrying(path, m, "s", {}, false).ok()) << "strict copies the damaged entry unverified";
  EXPECT_EQ(*entry_names(path), (std::vector<std::string>{"journals/bad.loro", "journals/ok.loro"}));
  ::testing::internal::CaptureStderr();
  // The last argument selects the lenient mode, which checks the carried entries and still
  // succeeds after leaving one out.
  ASSERT_TRUE(write_carrying(path, m, "s", {}, true).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the entry \"journals/bad.loro\" is damaged and is left out: the checksum does not match\n");
  EXPECT_EQ(*entry_names(path), std::vector<std::string>{"journals/ok.loro"});
}

}  // namespace
}  // namespace velnor::archive
