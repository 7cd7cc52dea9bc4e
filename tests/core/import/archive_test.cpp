// Word-processing archives read from memory: what is a part, which archives are
// refused and why, and the limits on entries and inflated bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/read.hpp"
#include "import/zip_fixture.hpp"

namespace velnor::import {
namespace {

using namespace std::string_literals;
using test::build_archive;
using test::kDocxTypes;
using test::kOdtType;
using test::Listed;
using testing::RawEntry;

// Builds small ZIP archives in memory, passes them to read_named with a file name and checks the
// outcome. code() folds a result into one string, the format name on success or the error text on
// failure, so tables can compare both kinds alike. docx_with and odt_with supply the minimum that
// makes an archive a document, and each test adds the entries it is about. The tests cover choice
// of parts, recognition, damage, encryption and limits.
std::string code(const Result<ImportSource>& read) {
  return read ? std::string(format_name(read->format)) : read.error().message();
}

// Needs a source that has parts, since value() throws otherwise. The tests expect the names in
// byte order: "[" sorts before "_", and both before small letters.
std::vector<std::string> part_names(const ImportSource& source) {
  std::vector<std::string> names;
  for (const auto& [name, text] : source.parts.value()) names.push_back(name);
  return names;
}

RawEntry xml(std::string name, const std::string& content) { return RawEntry::deflated(std::move(name), content); }

// The added entries come after the two basic ones, so an added word/document.xml is the later of
// two with that name.
std::vector<RawEntry> docx_with(std::vector<RawEntry> more) {
  std::vector<RawEntry> entries = {xml("[Content_Types].xml", kDocxTypes), xml("word/document.xml", "<w:document/>")};
  for (auto& e : more) entries.push_back(std::move(e));
  return entries;
}

// The mimetype entry comes first and is stored uncompressed, as the OpenDocument format asks. The
// caller gives its text so that other types can be tried.
std::vector<RawEntry> odt_with(std::string mimetype, std::vector<RawEntry> more) {
  std::vector<RawEntry> entries = {RawEntry::stored("mimetype", std::move(mimetype)), xml("content.xml", "<office:document-content/>")};
  for (auto& e : more) entries.push_back(std::move(e));
  return entries;
}

// The s suffix keeps the zero bytes, where a plain literal would end at the first. The bytes are
// not valid UTF-8, so reading the picture as a text part would fail.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe"s;

TEST(ImportArchives, ADocxGivesItsXmlAndRelationshipsNotItsMedia) {
  const std::string bytes = build_archive(docx_with({
      xml("_rels/.rels", "<Relationships/>"),
      xml("word/_rels/document.xml.rels", "<Relationships/>"),
      xml("word/styles.xml", "\xEF\xBB\xBF<w:styles/>"),
      RawEntry::stored("word/", ""),
      RawEntry::stored("word/media/image1.png", kPng),
      RawEntry::stored("docProps/thumbnail.jpeg", "\xFF\xD8\xFF\xE0"),
      xml("word/theme/Theme.XML", "<a:theme/>"),
      xml("customXml/item1.xml\\", "<x/>"),
  }));
  auto read = read_named(bytes, "Le Roman.docx");
  ASSERT_TRUE(read.ok()) << read.error().debug();
  EXPECT_EQ(read->name, "Le Roman");
  EXPECT_FALSE(read->text.has_value());
  // Five entries remain. The folder and the two pictures are dropped, as are Theme.XML, whose
  // ending is in capitals, and item1.xml\, whose name does not end in .xml.
  EXPECT_EQ(part_names(*read), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                         "word/document.xml", "word/styles.xml"}));
  EXPECT_EQ(read->parts->at("word/styles.xml"), "<w:styles/>");  // the byte order mark is dropped
}

// Content decides before the file name: a Word document stays docx when it is named .pages or
// holds a Pages index. The name counts only when the content is not recognized, and there letter
// case does not matter, so a plain zip called Lettre.PAGES gives import:pages. Inside the archive
// names are exact: [content_types].xml in small letters is not found. An ODT type may end in a
// line feed, but the longer template type is refused.
TEST(ImportArchives, WhichArchivesAreReadAndWhichRefused) {
  const std::string sheet_types = R"(<Types><Override ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    const char* name;
    const char* expected;
  } cases[] = {
      {"a Word document named .pages", docx_with({}), "Lettre.pages", "docx"},
      {"a Word document with a Pages index", docx_with({RawEntry::stored("Index/Document.iwa", "\x01\x02")}), "x.zip", "docx"},
      {"an ODT", odt_with(kOdtType, {}), "r.odt", "odt"},
      {"an ODT whose mimetype ends with a line feed", odt_with(kOdtType + "\n", {}), "r.odt", "odt"},
      {"a spreadsheet", {xml("[Content_Types].xml", sheet_types), xml("xl/workbook.xml", "<w/>")}, "t.xlsx", "import:unsupported"},
      {"an OpenDocument spreadsheet", odt_with("application/vnd.oasis.opendocument.spreadsheet", {}), "t.ods", "import:unsupported"},
      {"an OpenDocument text template", odt_with(kOdtType + "-template", {}), "t.ott", "import:unsupported"},
      {"an EPUB", {RawEntry::stored("mimetype", "application/epub+zip"), xml("OEBPS/content.opf", "<package/>")}, "b.epub", "import:unsupported"},
      {"a plain zip", {RawEntry::stored("notes.txt", "bonjour")}, "notes.zip", "import:unsupported"},
      {"content types in other letter case", {xml("[content_types].xml", kDocxTypes), xml("word/document.xml", "<d/>")}, "x.docx", "import:unsupported"},
      {"a Pages document", {RawEntry::stored("Index/Document.iwa", "\x01\x02"), RawEntry::stored("preview.jpg", "\xFF\xD8")}, "Lettre.zip", "import:pages"},
      {"a zip named .pages", {RawEntry::stored("x.txt", "x")}, "Lettre.PAGES", "import:pages"},
      {"an Index entry that is not .iwa", {RawEntry::stored("Index/Document.txt", "x")}, "x.zip", "import:unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(code(read_named(build_archive(c.entries), c.name)), c.expected);
  }
}

// The mimetype entry has no .xml ending, so it is a part by its own rule, which applies to an ODT;
// in a docx the same entry is left out.
TEST(ImportArchives, TheMimetypeIsAPartOfAnOdtOnly) {
  auto odt = read_named(build_archive(odt_with(kOdtType, {xml("styles.xml", "<s/>"), RawEntry::stored("Thumbnails/thumbnail.png", kPng)})), "r.odt");
  ASSERT_TRUE(odt.ok());
  EXPECT_EQ(part_names(*odt), (std::vector<std::string>{"content.xml", "mimetype", "styles.xml"}));
  auto docx = read_named(build_archive(docx_with({RawEntry::stored("mimetype", "text/plain")})), "x.docx");
  ASSERT_TRUE(docx.ok());
  EXPECT_EQ(part_names(*docx), (std::vector<std::string>{"[Content_Types].xml", "word/document.xml"}));
}

TEST(ImportArchives, DamagedArchivesAndEntriesAreCorrupt) {
  RawEntry bad_crc = xml("word/styles.xml", "<w:styles/>");
  // Flipping one bit of the stored checksum leaves the data readable but no longer matching it.
  bad_crc.crc ^= 1;
  RawEntry encrypted_picture = RawEntry::stored("word/media/image1.png", kPng);
  // Bit 0 of the ZIP flags marks an encrypted entry. Pictures are not parts, yet one that could
  // not be read still makes the archive corrupt.
  encrypted_picture.flag = 1;
  RawEntry odd_method = RawEntry::stored("word/media/image2.emf", "data");
  odd_method.method = 99;
  RawEntry lying_size = xml("word/footnotes.xml", "<w:footnotes/>");
  // The expected answer is import:corrupt, not import:tooLarge, so the declared size alone does
  // not trigger the limit.
  lying_size.size = 100'000'000;  // declared far above the part limit, yet only 14 bytes inflate
  RawEntry broken_data = xml("word/numbering.xml", "<w:numbering/>");
  // The low three bits of the first deflate byte hold the final-block mark and the block type.
  // 0xFF sets the type to 3, which is reserved, so inflating fails at once.
  broken_data.data[0] = '\xFF';
  broken_data.data[1] = '\xFF';
  // An end record without a comment takes 22 bytes, so cutting 30 bytes removes it together with
  // the tail of the directory, while the cut in half loses far more.
  const std::string good = build_archive(docx_with({}));

  // A picture whose local header does not match the directory: its signature is broken.
  std::string header_bytes = build_archive(docx_with({RawEntry::stored("word/media/i.png", kPng)}));
  // A local header has 30 fixed bytes before the name, so stepping back 30 from the name lands on
  // its signature.
  const std::size_t picture = header_bytes.find("word/media/i.png") - 30;  // the first copy of the name is local
  ASSERT_EQ(header_bytes.substr(picture, 4), "PK\x03\x04");
  // Changes PK 03 04 into PK 03 05 in the local header; the directory entry for the picture stays
  // intact, so the two disagree.
  header_bytes[picture + 3] = '\x05';

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not an archive after its signature", "PK\x03\x04 and nothing else of a zip"},
      {"truncated", good.substr(0, good.size() - 30)},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"a part with a wrong checksum", build_archive(docx_with({bad_crc}))},
      {"a zip-encrypted picture", build_archive(docx_with({encrypted_picture}))},
      {"an unknown compression method", build_archive(docx_with({odd_method}))},
      {"a declared size that does not match", build_archive(docx_with({lying_size}))},
      {"damaged compressed data", build_archive(docx_with({broken_data}))},
      {"a picture whose local header is broken", header_bytes},
      {"a UTF-16 part", build_archive(docx_with({xml("word/settings.xml", "\xFF\xFE<\0w\0/\0>\0"s)}))},
      {"a part that is not UTF-8", build_archive(docx_with({xml("word/comments.xml", "<c>caf\xE9</c>")}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(code(read_named(c.bytes, "x.docx")), "import:corrupt");
  }
}

TEST(ImportArchives, AnArchiveWithoutEntriesIsUnsupported) {
  // A local header, then a directory that lists nothing.
  std::string bytes = "PK\x03\x04"s + std::string(26, '\0');
  // Signature and zeros make 4 + 18 = 22 bytes, a complete end record with zero entries and no
  // comment. The local header before it is 4 + 26 = 30 bytes.
  std::string end = "PK\x05\x06"s + std::string(18, '\0');
  // The directory offset is a little-endian field at bytes 16 to 19. The value 30 fits in the
  // first of them, and the other three stay zero.
  end[16] = static_cast<char>(bytes.size());  // the directory starts where the end record does
  EXPECT_EQ(code(read_named(bytes + end, "x.docx")), "import:unsupported");
}

TEST(ImportArchives, NamesRepeatedOrInCodePage437) {
  // Byte 0x82 is é in code page 437, and the name must come out as UTF-8, where é is C3 A9.
  auto read = read_named(build_archive(docx_with({xml("word/r\x82sum\x82.xml", "<r/>"), xml("word/document.xml", "<second/>")})), "x.docx");
  ASSERT_TRUE(read.ok()) << read.error().debug();
  EXPECT_EQ(read->parts->at("word/r\xC3\xA9sum\xC3\xA9.xml"), "<r/>");
  EXPECT_EQ(read->parts->at("word/document.xml"), "<second/>");  // the later entry wins
}

TEST(ImportArchives, AnEncryptedOdtIsEncryptedBeforeItsPartsAreRead) {
  const std::string manifest =
      R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
      R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K"/></manifest:file-entry></manifest:manifest>)";
  // Encrypted parts are stored as raw cipher bytes, which are not UTF-8.
  std::vector<RawEntry> entries = {RawEntry::stored("mimetype", kOdtType), RawEntry::stored("content.xml", "\x8F\x01\xFE\xC0\x93"s),
                                   RawEntry::stored("META-INF/manifest.xml", manifest)};
  // The content bytes alone would give import:corrupt, so this answer shows that the manifest is
  // consulted before the parts are decoded.
  EXPECT_EQ(code(read_named(build_archive(entries), "secret.odt")), "import:encrypted");
  // Without encryption data the same shape is only damaged.
  entries[2] = RawEntry::stored("META-INF/manifest.xml", "<manifest:manifest/>");
  EXPECT_EQ(code(read_named(build_archive(entries), "secret.odt")), "import:corrupt");
}

TEST(ImportArchives, PartLimitsCountInflatedBytes) {
  // 67,108,864 bytes are 64 MiB, the largest size a single part may have; spaces keep it valid
  // text.
  const std::string limit(67'108'864, ' ');
  auto at_limit = read_named(build_archive(docx_with({RawEntry::stored("word/big.xml", limit)})), "x.docx");
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().debug();
  EXPECT_EQ(at_limit->parts->at("word/big.xml").size(), 67'108'864u);
  // One byte more is refused. This entry is deflated to a small fraction of that size, so the
  // limit cannot be on the bytes in the archive.
  EXPECT_EQ(code(read_named(build_archive(docx_with({xml("word/big.xml", limit + " ")})), "x.docx")), "import:tooLarge");
}

TEST(ImportArchives, AllPartsTogetherAreBoundedEvenWhenEntriesOverlap) {
  // Three directory entries point at one 50 MiB part: its bytes count three times.
  const RawEntry shared = xml("word/aaa.xml", std::string(50 << 20, ' '));
  const auto listed = [&](int overlapping) {
    std::vector<Listed> l = {{xml("[Content_Types].xml", kDocxTypes)}, {shared}};
    for (int i = 0; i < overlapping; ++i) {
      RawEntry alias = shared;
      // The new name is as long as word/aaa.xml, so the length of the shared local header fits
      // both names.
      alias.name = "word/ab" + std::to_string(i) + ".xml";
      // The 1 is the place of the shared entry in this list, counted from zero, whose bytes the
      // alias reuses; putting another entry before it would change the target.
      l.push_back({alias, 1});
    }
    return l;
  };
  // One alias makes two parts of 50 MiB, and 100 MiB in total is accepted. Two aliases make 150
  // MiB, which is too large although the archive hardly grows.
  auto two = read_named(build_archive(listed(1)), "x.docx");
  ASSERT_TRUE(two.ok()) << two.error().debug();
  EXPECT_EQ(part_names(*two), (std::vector<std::string>{"[Content_Types].xml", "word/aaa.xml", "word/ab0.xml"}));
  EXPECT_EQ(code(read_named(build_archive(listed(2)), "x.docx")), "import:tooLarge");
}

TEST(ImportArchives, EntryAndPartCountsAreCapped) {
  // The content types entry is itself a part, so the first loop starts at 1: 10,000 parts are that
  // entry and 9,999 others. Names under m/ have no .xml ending and count only as entries. There is
  // no word/document.xml, and the content types are enough for docx.
  const auto many = [](std::size_t parts, std::size_t others, bool zip64) {
    std::vector<Listed> l = {{xml("[Content_Types].xml", kDocxTypes)}};
    for (std::size_t i = 1; i < parts; ++i) l.push_back({RawEntry::stored("p/" + std::to_string(i) + ".xml", "<p/>")});
    for (std::size_t i = 0; i < others; ++i) l.push_back({RawEntry::stored("m/" + std::to_string(i), "")});
    return build_archive(l, zip64);
  };
  auto parts = read_named(many(10'000, 0, false), "x.docx");
  ASSERT_TRUE(parts.ok()) << parts.error().debug();
  EXPECT_EQ(parts->parts->size(), 10'000u);
  EXPECT_EQ(code(read_named(many(10'001, 0, false), "x.docx")), "import:tooLarge");
  // One part and 65,533 others make 65,534 entries, which are accepted. The next line lists
  // 65,536, which is over the limit while the number of parts is still one.
  EXPECT_EQ(code(read_named(many(1, 65'533, true), "x.docx")), "docx");
  EXPECT_EQ(code(read_named(many(1, 65'535, true), "x.docx")), "import:tooLarge");
  // Without zip64 records the count stops at 65,535 and the directory is read to its end.
  EXPECT_EQ(code(read_named(many(1, 70'000, false), "x.docx")), "import:tooLarge");
}

}  // namespace
}  // namespace velnor::import
