#include "journal/journal.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::journal {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::string>;

std::string u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

struct JournalTest : ::testing::Test {
  test::ScratchDir temp;
  fs::path dir = temp.path() / "journal";
  const std::string id = "b1";
  fs::path file() const { return journal_path(dir, id); }
};

// The copies kept aside of this book's journal, by name.
std::vector<fs::path> kept_copies(const fs::path& dir, const std::string& id) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(id + ".kept-") && name.ends_with(".journal")) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a reading of a damaged journal gives and what it leaves on disk, byte for byte:
// the journal cut to its whole records, and a copy of everything it held whenever the
// part cut could hold text (a record's header or more).
TEST_F(JournalTest, DamagedJournalsLoseNoText) {
  const std::string two = frame("one") + frame("");
  std::string four = frame("r1") + frame("r2") + frame("r3") + frame("r4");
  std::string bad_length = four;
  bad_length.replace(frame("r1").size(), 4, u32(0x7fffffff));
  struct Case {
    const char* what;
    std::string content;
    Records records;
    std::string left;  // the journal after the read
    bool copied;       // a copy of `content` is kept aside
  } cases[] = {
      {"whole records", two, {"one", ""}, two, false},
      {"empty file", "", {}, "", false},
      {"one stray byte", std::string(1, '\x05'), {}, "", false},
      {"three stray bytes", std::string(3, '\x01'), {}, "", false},
      {"half a length word after records", two + "\x02\x00", {"one", ""}, two, false},
      {"a length word alone", u32(7), {}, "", true},
      {"a record running past the end", two + u32(100) + std::string(50, 'x'), {"one", ""}, two, true},
      {"a damaged length in the middle", bad_length, {"r1"}, frame("r1"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    test::write_bytes(file(), c.content);
    auto got = read(dir, id);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->records, c.records);
    EXPECT_EQ(test::read_bytes(file()), c.left);
    const auto copies = kept_copies(dir, id);
    ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
    ASSERT_EQ(got->kept.has_value(), c.copied);
    if (c.copied) {
      EXPECT_EQ(*got->kept, copies[0]);
      EXPECT_EQ(test::read_bytes(copies[0]), c.content);
    }
    // The cut file reads the same again, with no second copy, and appends land after
    // the whole records.
    ASSERT_TRUE(append(dir, id, "next").ok());
    Records more = c.records;
    more.push_back("next");
    auto again = read(dir, id);
    EXPECT_EQ(again->records, more);
    EXPECT_FALSE(again->kept.has_value());
    EXPECT_EQ(kept_copies(dir, id).size(), c.copied ? 1u : 0u);
  }
}

// Anything but a regular file where the journal belongs is refused by every operation
// and left as it is; a file it points to elsewhere is neither read nor changed.
TEST_F(JournalTest, AJournalThatIsNoRegularFileIsRefusedAndLeftAlone) {
  const fs::path outside = temp.path() / "outside.txt";
  const std::string outside_bytes = frame("system") + "tail";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link to a file elsewhere", [&] { fs::create_symlink(outside, file()); }},
      {"a link to nothing", [&] { fs::create_symlink(temp.path() / "absent", file()); }},
      {"a folder", [&] { fs::create_directories(file()); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::remove(outside);
    fs::remove(temp.path() / "absent");
    test::write_bytes(outside, outside_bytes);
    fs::create_directories(dir);
    c.make();
    const auto type = fs::symlink_status(file()).type();
    const std::string refusal = "disk: \"" + file().string() + "\" is not a regular file";

    auto got = read(dir, id);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), refusal);
    Status appended = append(dir, id, "x");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().message(), refusal);
    EXPECT_FALSE(trim(dir, id, 1).ok());
    EXPECT_FALSE(keep_aside(dir, id).ok());

    EXPECT_EQ(fs::symlink_status(file()).type(), type) << "left as it was";
    EXPECT_EQ(test::read_bytes(outside), outside_bytes);
    EXPECT_FALSE(fs::exists(temp.path() / "absent"));
    EXPECT_TRUE(kept_copies(dir, id).empty());
  }
}

// A damaged end is cut only once its copy is safe and the cut journal is written:
// when the cut cannot be written (here the file-size limit refuses it), the read fails,
// the journal stays whole and no copy is left behind.
TEST_F(JournalTest, NoCutWithoutTheCopy) {
  const std::string content = frame(std::string(40, 'w')) + u32(100) + std::string(50, 'x');
  test::write_bytes(file(), content);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto got = read(dir, id);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message().rfind("disk: the crash journal ends in damage and could not be cut: ", 0), 0u)
      << got.error().message();
  EXPECT_EQ(test::read_bytes(file()), content);
  EXPECT_TRUE(kept_copies(dir, id).empty());
  EXPECT_FALSE(fs::exists(dir / ".b1.journal.writing"));
}

// A crash that left the journal extended by zeros (a file system that grew the file
// before its bytes reached the disk) ends in a torn tail, however long: the records
// before it come back, the damaged file is kept aside whole, and neither the time nor
// the memory of the read depends on the zeros. The zeros are a hole in a sparse file.
TEST_F(JournalTest, ATailOfZerosIsTornHoweverLong) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const std::string records = frame("one") + frame("") + frame("two");
  struct Case {
    const char* what;
    std::uint64_t zeros;  // after the records, up to the end of the file
    std::string after;    // bytes past the zeros
    Records read;
    bool kept;
  } cases[] = {
      {"a gibibyte of zeros", kGiB, "", {"one", "", "two"}, true},
      {"a gibibyte of zeros and a stray byte", kGiB, "\x01", {"one", "", "two"}, true},
      {"two empty records", 8, "", {"one", "", "two"}, true},
      {"five zeros", 5, "", {"one", "", "two"}, true},
      {"one empty record", 4, "", {"one", "", "two", ""}, false},
      {"an empty record, then a record of 256 bytes",
       4, u32(256) + std::string(256, 'r'), {"one", "", "two", "", std::string(256, 'r')}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    test::write_bytes(file(), records);
    {
      const int fd = ::open(file().c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(records.size() + c.zeros)), 0);
      if (!c.after.empty()) {
        ASSERT_EQ(::pwrite(fd, c.after.data(), c.after.size(), static_cast<off_t>(records.size() + c.zeros)),
                  static_cast<ssize_t>(c.after.size()));
      }
      ::close(fd);
    }
    const auto size = fs::file_size(file());

    auto got = read(dir, id);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->records, c.read);
    ASSERT_EQ(got->kept.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(test::read_bytes(file()), records);
      ASSERT_EQ(kept_copies(dir, id), std::vector<fs::path>{*got->kept});
      EXPECT_EQ(fs::file_size(*got->kept), size);
      // The records and what follows the zeros are in the copy, as they were.
      std::ifstream in(*got->kept, std::ios::binary);
      std::string head(records.size(), '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      EXPECT_EQ(head, records);
      if (!c.after.empty()) {
        std::string tail(c.after.size(), '\0');
        in.seekg(static_cast<std::streamoff>(size - c.after.size()));
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        EXPECT_EQ(tail, c.after);
      }
    } else {
      EXPECT_EQ(fs::file_size(file()), size);
      EXPECT_TRUE(kept_copies(dir, id).empty());
    }
    // Appends land after the whole records; the copy kept aside does not grow with them.
    ASSERT_TRUE(append(dir, id, "next").ok());
    Records more = c.read;
    more.push_back("next");
    EXPECT_EQ(read(dir, id)->records, more);
    if (c.kept) {
      EXPECT_EQ(fs::file_size(*got->kept), size);
    }
  }
}

TEST_F(JournalTest, MissingJournalIsEmptyAndCreatesNothing) {
  auto got = read(dir, id);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->records.empty());
  EXPECT_TRUE(trim(dir, id, 0).ok());
  EXPECT_TRUE(trim(dir, id, 5).ok());
  EXPECT_TRUE(remove(dir, id).ok());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(JournalTest, AppendFramesAndKeepsOrder) {
  ASSERT_TRUE(append(dir, id, "a").ok());
  ASSERT_TRUE(append(dir, id, std::string("\0\xff", 2)).ok());
  ASSERT_TRUE(append(dir, id, "").ok());
  EXPECT_EQ(test::read_bytes(file()), u32(1) + "a" + u32(2) + std::string("\0\xff", 2) + u32(0));
  EXPECT_EQ(read(dir, id)->records, (Records{"a", std::string("\0\xff", 2), ""}));
}

TEST_F(JournalTest, TrimDropsTheOldestRecords) {
  struct Case {
    std::uint64_t count;
    Records left;  // empty with `gone`: the file is deleted
    bool gone;
  } cases[] = {
      {0, {"r0", "r1", "r2"}, false}, {1, {"r1", "r2"}, false}, {2, {"r2"}, false},
      {3, {}, true},                  {4, {}, true},            {UINT64_MAX, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    fs::remove_all(dir);
    for (const char* r : {"r0", "r1", "r2"}) ASSERT_TRUE(append(dir, id, r).ok());
    ASSERT_TRUE(trim(dir, id, c.count).ok());
    EXPECT_EQ(fs::exists(file()), !c.gone);
    EXPECT_EQ(read(dir, id)->records, c.left);
    if (!c.gone) {
      std::string expected;
      for (const auto& r : c.left) expected += frame(r);
      EXPECT_EQ(test::read_bytes(file()), expected);
    }
    EXPECT_FALSE(fs::exists(dir / ".b1.journal.writing"));
  }
}

TEST_F(JournalTest, TrimCutsATornTailFirst) {
  test::write_bytes(file(), frame("r0") + frame("r1") + u32(9) + "xy");
  ASSERT_TRUE(trim(dir, id, 1).ok());
  EXPECT_EQ(test::read_bytes(file()), frame("r1"));
  ASSERT_EQ(kept_copies(dir, id).size(), 1u);
  EXPECT_EQ(test::read_bytes(kept_copies(dir, id)[0]), frame("r0") + frame("r1") + u32(9) + "xy");
}

// Purging a book takes its journal and every copy of it kept aside; another book's
// journal and copies stay, whatever its id begins with.
TEST_F(JournalTest, RemoveTakesTheKeptCopiesToo) {
  for (const char* book : {"b1", "b10"}) {
    ASSERT_TRUE(append(dir, book, "text"));
    ASSERT_TRUE(keep_aside(dir, book));
  }
  ASSERT_TRUE(remove(dir, id));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(kept_copies(dir, "b1").empty());
  EXPECT_TRUE(fs::exists(journal_path(dir, "b10")));
  EXPECT_EQ(kept_copies(dir, "b10").size(), 1u);
}

TEST_F(JournalTest, InvalidIdsBuildNoPath) {
  for (const char* bad : {"", "a/b", "a.b", "..", "a b", "\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    auto appended = append(dir, bad, "x");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().kind(), Error::Kind::BadRequest);
    EXPECT_EQ(appended.error().message().rfind("bad request: invalid book id \"", 0), 0u);
    EXPECT_FALSE(read(dir, bad).ok());
    EXPECT_FALSE(trim(dir, bad, 1).ok());
    EXPECT_FALSE(remove(dir, bad).ok());
  }
  EXPECT_FALSE(fs::exists(dir));
}

// A write refused half-way (here by the file-size limit) must leave no fragment:
// the next append would otherwise land after it and every later record be lost.
TEST_F(JournalTest, FailedAppendCutsBackToTheLengthBefore) {
  ASSERT_TRUE(append(dir, id, "kept").ok());
  const auto before = fs::file_size(file());

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(before + 10);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status failed = append(dir, id, std::string(100, 'z'));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
  EXPECT_EQ(fs::file_size(file()), before);
  ASSERT_TRUE(append(dir, id, "after").ok());
  EXPECT_EQ(read(dir, id)->records, (Records{"kept", "after"}));
}

// Trims read the records and rename a rewrite over the file: an append between the
// two would vanish. Whatever the interleaving, every appended record is either among
// those a trim dropped or still in the journal, in order.
TEST_F(JournalTest, AppendsAndTrimsOfOneBookNeverLoseARecord) {
  constexpr int kRecords = 300;
  std::thread writer([&] {
    for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(append(dir, id, std::to_string(i)).ok());
  });
  Records dropped;
  for (int round = 0; round < 200; ++round) {
    auto seen = read(dir, id);
    ASSERT_TRUE(seen.ok());
    ASSERT_TRUE(trim(dir, id, seen->records.size()).ok());
    dropped.insert(dropped.end(), seen->records.begin(), seen->records.end());
  }
  writer.join();
  auto rest = read(dir, id);
  ASSERT_TRUE(rest.ok());
  dropped.insert(dropped.end(), rest->records.begin(), rest->records.end());
  ASSERT_EQ(dropped.size(), static_cast<std::size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) EXPECT_EQ(dropped[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST_F(JournalTest, KeepAsideCopiesTheJournalBesideItAndLeavesItAsItIs) {
  ASSERT_TRUE(append(dir, id, "good"));
  ASSERT_TRUE(append(dir, id, "unreadable"));
  const std::string before = test::read_bytes(file());
  auto first = keep_aside(dir, id);
  ASSERT_TRUE(first) << first.error().message();
  auto second = keep_aside(dir, id);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);
  for (const fs::path& kept : {*first, *second}) {
    EXPECT_EQ(kept.parent_path(), dir);
    EXPECT_TRUE(kept.filename().string().starts_with("b1.kept-")) << kept;
    EXPECT_EQ(kept.extension(), ".journal");
    EXPECT_EQ(test::read_bytes(kept), before);
  }
  EXPECT_EQ(test::read_bytes(file()), before);
  // The trims that follow never touch the copies.
  ASSERT_TRUE(trim(dir, id, 2));
  EXPECT_EQ(test::read_bytes(*first), before);

  EXPECT_FALSE(keep_aside(dir, "other"));
  EXPECT_FALSE(keep_aside(dir, "../b1"));
}

}  // namespace
}  // namespace velnor::journal
