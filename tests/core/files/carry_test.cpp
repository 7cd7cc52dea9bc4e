/*
 * Checks what happens to the entries of an old zip archive when new ones are written to the same
 * path. The tests build an archive byte by byte, call write_zip_carrying, then open the result
 * again and compare names, headers and raw bytes. New entries come first, and the old ones that
 * the rules keep follow in their old order, copied without being recompressed. Strict mode fails
 * and leaves the old file when an entry cannot be carried; lenient mode drops the entry and writes
 * a line to standard error. That output is captured around the call and compared word for word.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/raw_zip.hpp"
#include "files/zip_reader.hpp"
#include "files/zip_writer.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::files {
namespace {

using test::ScratchDir;
using testing::build_zip;
using testing::RawEntry;

// The raw bytes of an entry as stored in the archive at `path`, found by raw name.
struct Stored {
  // Taken from the archive's listing, so the checks on name, sizes, flags and date use what the
  // reader reports.
  ZipEntryInfo info;
  std::string raw;
};

// Looks up the undecoded bytes of the name, because two names can decode alike. The first match
// wins. A missing entry gives nullopt without a test failure, while an archive that does not open
// records one.
std::optional<Stored> stored_entry(const std::filesystem::path& path, const std::string& raw_name) {
  auto reader = ZipReader::open(path);
  EXPECT_TRUE(reader.ok()) << reader.error().debug();
  if (!reader) return std::nullopt;
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    if (reader->entries()[i].raw_name != raw_name) continue;
    Stored s{reader->entries()[i], {}};
    // The bytes as stored, whatever the method: read where the raw copy reads them.
    auto location = reader->raw_location(i);
    EXPECT_TRUE(location.ok()) << location.error().debug();
    // Returns with no raw bytes after the failure has been recorded, so the caller's comparison
    // fails instead of reading from an unknown offset.
    if (!location) return s;
    s.raw.resize(s.info.compressed_size);
    // pread reads at a given offset and leaves the position of the reader's descriptor alone.
    EXPECT_EQ(::pread(reader->descriptor(), s.raw.data(), s.raw.size(), static_cast<off_t>(location->data_offset)),
              static_cast<ssize_t>(s.raw.size()));
    return s;
  }
  return std::nullopt;
}

// The names are decoded and in archive order, so a comparison with a list checks the order too. An
// archive that does not open gives an empty list.
std::vector<std::string> names_in(const std::filesystem::path& path) {
  auto reader = ZipReader::open(path);
  std::vector<std::string> names;
  if (!reader) return names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

// Drops "skip.txt" and keeps any other name. The limits stay at their defaults unless a test sets
// them on the returned value.
CarryRules rules(bool lenient) {
  CarryRules r;
  r.keep = [](std::string_view name) { return name != "skip.txt"; };
  r.lenient = lenient;
  return r;
}

struct CarryCase {
  const char* label;
  RawEntry fault;           // the entry under test, second in the old archive
  std::string strict_error; // CarryFailed message in strict mode, empty: the write succeeds
  // False also when the strict write fails, since no new archive is made then.
  bool strict_carried;
  std::string lenient_line; // what lenient mode writes to standard error
  bool lenient_carried;
  // Differs from the raw name when that is not valid UTF-8: such bytes are read as code page 437.
  std::string decoded_name; // the name the carried entry is known by
};

// Changes a copy, so that a row of the table can be a single expression. A lambda without captures
// converts to the plain function pointer.
RawEntry with(RawEntry e, void (*change)(RawEntry&)) {
  change(e);
  return e;
}

// A broken local header stops both modes, because the raw bytes cannot be located without it. This
// holds even for an entry that a new one replaces, so the header is read before the names are
// compared. Bad content is different: strict mode copies it unread, while lenient mode reads
// entries through first and leaves the damaged ones out.
std::vector<CarryCase> carry_cases() {
  return {
      {"damaged local header",
       with(RawEntry::stored("broken.txt", "some bytes"), [](RawEntry& e) { e.break_local_header = true; }),
       "archive: the other entries could not be kept: entry 1 cannot be read: the archive is damaged",
       false, "an entry of the old archive is left out: entry 1 cannot be read: the archive is damaged\n",
       false, "broken.txt"},
      {"damaged local header of an entry a new one replaces",
       with(RawEntry::stored("new.txt", "old"), [](RawEntry& e) { e.break_local_header = true; }),
       "archive: the other entries could not be kept: entry 1 cannot be read: the archive is damaged",
       false, "an entry of the old archive is left out: entry 1 cannot be read: the archive is damaged\n",
       false, "new.txt"},
      {"bad checksum in a stored entry",
       with(RawEntry::stored("bad.txt", "checked bytes"), [](RawEntry& e) { e.crc ^= 1; }),
       "", true,
       "the entry \"bad.txt\" is damaged and is left out: the checksum does not match\n", false,
       "bad.txt"},
      {"damaged deflate data",
       with(RawEntry::deflated("crushed.txt", std::string(4000, 'x')),
            [](RawEntry& e) { e.data[0] = static_cast<char>(0xFF); }),
       "", true,
       "the entry \"crushed.txt\" is damaged and is left out: the compressed data is damaged\n",
       false, "crushed.txt"},
      {"code page 437 name", RawEntry::deflated("caf\x82 \x9c.txt", "menu"), "", true, "", true,
       "caf\xC3\xA9 \xC2\xA3.txt"},
      {"invalid UTF-8 name", RawEntry::stored("odd\xFF\xFE.txt", "bytes"), "", true, "", true,
       "odd\xC2\xA0\xE2\x96\xA0.txt"},
      {"date zero",
       with(RawEntry::stored("zero-date.txt", "when"), [](RawEntry& e) { e.dos_date = 0; }), "",
       true, "", true, "zero-date.txt"},
      {"impossible date",
       with(RawEntry::deflated("month-15.txt", "when"), [](RawEntry& e) { e.dos_date = 0xFFFFFFFFu; }),
       "", true, "", true, "month-15.txt"},
      {"entry streamed with a data descriptor",
       with(RawEntry::deflated("streamed.txt", std::string(3000, 's')),
            [](RawEntry& e) { e.data_descriptor = true; }),
       "", true, "", true, "streamed.txt"},
      {"entry with extra fields, one of them zip64",
       with(RawEntry::stored("extra.txt", "e"),
            [](RawEntry& e) { e.extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\x01') +
                                        std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9); }),
       "", true, "", true, "extra.txt"},
      // Entries this program cannot read are carried raw, unread, in both modes.
      {"encrypted entry",
       with(RawEntry::stored("secret.txt", "0123456789abcdef"), [](RawEntry& e) { e.flag |= 1; }), "",
       true, "", true, "secret.txt"},
      {"bzip2 entry",
       with(RawEntry::stored("packed.bz2", "BZh9 pretend"), [](RawEntry& e) { e.method = 12; }), "",
       true, "", true, "packed.bz2"},
      {"LZMA entry", with(RawEntry::stored("packed.xz", "LZMA pretend"), [](RawEntry& e) { e.method = 14; }),
       "", true, "", true, "packed.xz"},
      {"entry encrypted with AES",
       with(RawEntry::stored("locked.txt", "AES pretend bytes"),
            [](RawEntry& e) {
              e.method = 99;
              e.flag |= 1;
              // The literal is split because A and E are hex digits and would be taken into the
              // escape before them. The length is given because the bytes include zeros: 4 for the
              // field's id and size, then the 7 bytes that the size announces.
              e.extra = std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x08\x00", 11);
            }),
       "", true, "", true, "locked.txt"},
  };
}

TEST(CarryTable, OutcomesInStrictAndLenientMode) {
  for (const CarryCase& c : carry_cases()) {
    for (const bool lenient : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (lenient ? " (lenient)" : " (strict)"));
      // A new folder for each mode, so the lenient run starts from the same old archive and not
      // from the result of the strict one.
      ScratchDir dir;
      const auto path = dir / "book.zip";
      const RawEntry keep = RawEntry::stored("keep.txt", "kept");
      // The entry under test is second, and messages count from 0, which is why they say "entry
      // 1". The good entries on both sides show that the damage does not spread to its neighbours.
      const std::string old_bytes = build_zip({keep, c.fault, RawEntry::stored("tail.txt", "t")});
      testing::write_file(path, old_bytes);

      const std::string fresh = "hello";
      ::testing::internal::CaptureStderr();
      const Status status = write_zip_carrying(path, {{"new.txt", fresh, true}}, rules(lenient));
      // Fetched before any check can leave the test, because gtest allows only one capture of
      // standard error at a time.
      const std::string err = ::testing::internal::GetCapturedStderr();

      // Lenient mode never expects an error in this table; what goes wrong is reported on standard
      // error instead.
      const std::string& expected_error = lenient ? std::string() : c.strict_error;
      const bool carried = lenient ? c.lenient_carried : c.strict_carried;
      if (!expected_error.empty()) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind(), Error::Kind::CarryFailed);
        EXPECT_EQ(status.error().message(), expected_error);
        EXPECT_EQ(testing::read_file(path), old_bytes) << "a failed write leaves the file";
        EXPECT_FALSE(std::filesystem::exists(dir / ".book.zip.writing"));
        continue;
      }
      ASSERT_TRUE(status.ok()) << status.error().debug();
      // Strict mode writes nothing to standard error, even when it carries an entry whose content
      // is damaged.
      EXPECT_EQ(err, lenient ? c.lenient_line : std::string());
      EXPECT_FALSE(std::filesystem::exists(dir / ".book.zip.writing"));

      const auto names = names_in(path);
      // ASSERT, because the next lines take the first, second and last name.
      ASSERT_GE(names.size(), 3u);
      EXPECT_EQ(names.front(), "new.txt");
      EXPECT_EQ(names[1], "keep.txt");
      EXPECT_EQ(names.back(), "tail.txt");
      const auto found = stored_entry(path, c.fault.name);
      if (!carried) {
        // In the row where a new entry has the same name, "new.txt" is found, but it is the new
        // one. The count below settles that case: three names leave room only for new.txt,
        // keep.txt and tail.txt.
        EXPECT_FALSE(found.has_value() && c.decoded_name != "new.txt");
        EXPECT_EQ(names.size(), 3u);
        continue;
      }
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->info.name, c.decoded_name);
      EXPECT_EQ(found->info.method, c.fault.method) << "stored stays stored";
      EXPECT_EQ(found->info.crc, c.fault.crc);
      EXPECT_EQ(found->info.uncompressed_size, c.fault.size);
      EXPECT_EQ(found->info.dos_date, c.fault.dos_date);
      EXPECT_EQ(found->raw, c.fault.data) << "raw copy is byte-identical";
      EXPECT_EQ(found->info.flag, c.fault.flag) << "a copy has its sizes in its headers";
      // The zip64 field of 12 bytes must be gone, as it described sizes in the old archive, and
      // only the 9 bytes of the "UT" field remain. The AES row is left out because its extra field
      // is a different one.
      if (!c.fault.extra.empty() && c.fault.method != 99) {
        EXPECT_EQ(found->info.central_extra, std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9));
      }
      auto reader = ZipReader::open(path);
      const auto index = reader->find(c.decoded_name);
      ASSERT_TRUE(index.has_value());
      // Reading back makes sense only for sound content. A row with a lenient message is damaged
      // even though strict mode carried it, and check_readable rules out encrypted entries and
      // unknown methods.
      if (c.lenient_line.empty() && reader->check_readable(*index)) {
        EXPECT_TRUE(reader->read_through(*index, 1 << 20).ok()) << "the copy reads back";
      }
    }
  }
}

TEST(Carry, NewEntriesReplaceOldOnesAndOtherEntriesFollowUnchanged) {
  ScratchDir dir;
  const auto path = dir / "a.zip";
  const RawEntry plan = RawEntry::deflated("notes/plan.txt", std::string(3000, 'p'));
  // Of seven old entries three are carried. "new.txt" is replaced, "skip.txt" is dropped by the
  // rules, the second "dup" loses to the first, and "caf" with byte 82 decodes to the same name as
  // the UTF-8 entry before it.
  testing::write_file(path, build_zip({RawEntry::stored("new.txt", "old content"), plan,
                                       RawEntry::stored("skip.txt", "dropped"),
                                       RawEntry::stored("dup", "first"), RawEntry::stored("dup", "second"),
                                       RawEntry::stored("caf\xC3\xA9", "utf-8"), RawEntry::stored("caf\x82", "cp437")}));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_zip_carrying(path, {{"new.txt", "new content", false}}, rules(false)).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "names that decode alike: the first wins, silently";
  EXPECT_EQ(names_in(path), (std::vector<std::string>{"new.txt", "notes/plan.txt", "dup", "caf\xC3\xA9"}));
  auto reader = ZipReader::open(path);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(*reader->read_all(0, 100), "new content");
  // The false in the new entry asks for compression, and 8 is the zip method number for deflate;
  // the entries written with true elsewhere are stored.
  EXPECT_EQ(reader->entries()[0].method, 8);
  // The upper 16 bits are the date: year 0 counted from 1980, month 1 shifted left by 5, plus day
  // 1, gives 0x21. The lower 16 bits are the time.
  EXPECT_EQ(reader->entries()[0].dos_date, 0x00210000u) << "1 January 1980, 00:00";
  EXPECT_EQ(*reader->read_all(2, 100), "first");
  // Equal compressed bytes show that the entry was copied and not unpacked and packed again.
  EXPECT_EQ(stored_entry(path, "notes/plan.txt")->raw, plan.data);
}

TEST(Carry, CountLimitStrictFailsAtTheFirstEntryBeyondItLenientKeepsWhatFits) {
  std::vector<RawEntry> old;
  char name[16];
  // Three digits in each number keep the names in counting order, so the message can be tied to a
  // position: "e253.txt" is the 254th old entry.
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "e%03d.txt", i);
    old.push_back(RawEntry::stored(name, "x"));
  }
  const std::string old_bytes = build_zip(old);
  const std::vector<ZipEntry> fresh = {{"a", "1", true}, {"b", "2", true}, {"c", "3", true}};
  {
    ScratchDir dir;
    testing::write_file(dir / "z", old_bytes);
    // The limit is 256 entries and the new ones count towards it. Three new entries and the 253
    // old ones from e000 to e252 fill the archive, so e253 is the first that does not fit.
    const Status status = write_zip_carrying(dir / "z", fresh, rules(false));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(),
              "archive: the other entries could not be kept: the entry \"e253.txt\" breaks a limit of the archive");
    EXPECT_EQ(testing::read_file(dir / "z"), old_bytes);
  }
  {
    ScratchDir dir;
    testing::write_file(dir / "z", old_bytes);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(write_zip_carrying(dir / "z", fresh, rules(true)).ok());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names_in(dir / "z").size(), 256u);
    // One line for each entry left out: 300 old ones less the 253 that fit.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 47);
    EXPECT_NE(err.find("left out: the entry \"e299.txt\" breaks a limit of the archive\n"), std::string::npos);
  }
}

TEST(Carry, AfterAnEntryRefusedForItsSizeALaterSmallOneStillFits) {
  ScratchDir dir;
  const auto path = dir / "z";
  testing::write_file(path, build_zip({RawEntry::stored("big", std::string(600, 'b')),
                                       RawEntry::stored("small", std::string(100, 's'))}));
  CarryRules r = rules(true);
  // The 300 bytes of the new entry plus 600 for "big" would pass 500, so "big" is refused. Its
  // size must not stay in the running total, for then "small" would be refused too, although 300
  // plus 100 is only 400.
  r.max_total = 500;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_zip_carrying(path, {{"new", std::string(300, 'n'), true}}, r).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "an entry of the old archive is left out: the entry \"big\" breaks a limit of the archive\n");
  EXPECT_EQ(names_in(path), (std::vector<std::string>{"new", "small"}));
}

TEST(Carry, OldFileThatIsNoArchive) {
  ScratchDir dir;
  const auto path = dir / "z";
  testing::write_file(path, "plain text, not a zip");
  // A file that exists but cannot be read as an archive may hold something of value, so strict
  // mode refuses to replace it.
  const Status strict = write_zip_carrying(path, {{"new", "n", true}}, rules(false));
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().message(),
            "archive: the other entries could not be kept: the old file is not a readable archive: "
            "it is not a readable zip archive");
  EXPECT_EQ(testing::read_file(path), "plain text, not a zip");

  ::testing::internal::CaptureStderr();
  // Lenient mode treats the whole file as one thing left out: a single line is written and the new
  // archive holds only the new entry.
  ASSERT_TRUE(write_zip_carrying(path, {{"new", "n", true}}, rules(true)).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "an entry of the old archive is left out: the old file is not a readable archive: it is "
            "not a readable zip archive\n");
  EXPECT_EQ(names_in(path), std::vector<std::string>{"new"});
}

TEST(Carry, WithoutRulesTheFileIsReplacedWholeAndNoLimitApplies) {
  ScratchDir dir;
  const auto path = dir / "z";
  testing::write_file(path, build_zip({RawEntry::stored("old", "o")}));
  const std::string big(300, 'b');
  // Without rules nothing is taken over from the old archive, although it is readable.
  ASSERT_TRUE(write_zip_carrying(path, {{"new", big, true}}, std::nullopt).ok());
  EXPECT_EQ(names_in(path), std::vector<std::string>{"new"});
  // A path with no file is no failure even in strict mode, unlike a file that is not an archive.
  ASSERT_TRUE(write_zip_carrying(dir / "fresh", {{"x", "1", true}}, rules(false)).ok())
      << "no old file: nothing to carry";
}

TEST(Carry, RefusalsOfTheNewEntries) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string message;
  };
  // One byte over the limit of 10 for an entry but exactly the total limit of 11, so only the
  // entry limit is broken.
  const std::string big(11, 'b');
  // The last two cases share a message but break different limits. Three entries of one byte
  // exceed the count of 2; two entries of 6 bytes are each within 10 but add up to 12, over the
  // total of 11.
  const std::vector<Case> cases = {
      {{{"a", "1", true}, {"a", "2", true}}, "bad request: two entries named \"a\""},
      {{{"a", big, true}}, "bad request: the entry \"a\" is too big"},
      {{{"a", "1", true}, {"b", "2", true}, {"c", "3", true}},
       "bad request: the archive holds too much to be written"},
      {{{"a", "123456", true}, {"b", "123456", true}},
       "bad request: the archive holds too much to be written"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    testing::write_file(dir / "z", "previous");
    // Lenient on purpose: leniency is for old entries only, and a fault in the new ones still
    // refuses the write.
    CarryRules r = rules(true);
    r.max_entry = 10;
    r.max_entries = 2;
    r.max_total = 11;
    const Status status = write_zip_carrying(dir / "z", c.entries, r);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.message);
    // Lenient mode would have replaced this text, which is no archive. That it is still there
    // shows that the new entries are checked before the target is touched.
    EXPECT_EQ(testing::read_file(dir / "z"), "previous");
    EXPECT_FALSE(std::filesystem::exists(dir / ".z.writing"));
  }
}

TEST(ZipRead, ChecksumIsVerifiedWhenAnEntryIsReadToItsEnd) {
  ScratchDir dir;
  RawEntry bad = RawEntry::stored("bad", "0123456789");
  // Changes one bit of the recorded checksum and leaves the content whole.
  bad.crc ^= 0x10;
  RawEntry lying = RawEntry::deflated("lying", std::string(1 << 20, 'z'));
  lying.size = 10;  // declares far less than the stream holds
  testing::write_file(dir / "z", build_zip({bad, lying}));
  auto reader = ZipReader::open(dir / "z");
  ASSERT_TRUE(reader.ok());
  // The limit of 100 is well above the 10 bytes of the entry, so only the checksum can make this
  // read fail.
  auto got = reader->read_all(0, 100);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), Error::io("the checksum does not match"));
  // The limit is far above the 1 MiB that the stream unpacks to, so it is the declared size of 10
  // that stops the reading. Ten bytes cannot match the checksum of the full content, and the read
  // fails.
  got = reader->read_all(1, 1 << 30);
  ASSERT_FALSE(got.ok()) << "never more than the declared size is taken, and then the checksum fails";
  EXPECT_EQ(got.error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace velnor::files
