#include "journal/journal.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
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

TEST_F(JournalTest, TornTailIsCutOnRead) {
  const std::string two = frame("one") + frame("");
  struct Case {
    const char* what;
    std::string content;
    Records records;
    std::size_t kept;  // bytes left in the file after the read
  } cases[] = {
      {"whole records", two, {"one", ""}, two.size()},
      {"one stray byte", std::string(1, '\x05'), {}, 0},
      {"three stray bytes", std::string(3, '\x01'), {}, 0},
      {"length word alone", u32(7), {}, 0},
      {"record running past the end", two + u32(100) + std::string(50, 'x'), {"one", ""}, two.size()},
      {"half a length word after records", two + "\x02\x00", {"one", ""}, two.size()},
      {"empty file", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_bytes(file(), c.content);
    auto got = read(dir, id);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.records);
    EXPECT_EQ(fs::file_size(file()), c.kept);
    // The cut file reads the same again and appends land after the whole records.
    ASSERT_TRUE(append(dir, id, "next").ok());
    Records more = c.records;
    more.push_back("next");
    EXPECT_EQ(*read(dir, id), more);
  }
}

TEST_F(JournalTest, MissingJournalIsEmptyAndCreatesNothing) {
  auto got = read(dir, id);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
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
  EXPECT_EQ(*read(dir, id), (Records{"a", std::string("\0\xff", 2), ""}));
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
    EXPECT_EQ(*read(dir, id), c.left);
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
  EXPECT_EQ(*read(dir, id), (Records{"kept", "after"}));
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
    ASSERT_TRUE(trim(dir, id, seen->size()).ok());
    dropped.insert(dropped.end(), seen->begin(), seen->end());
  }
  writer.join();
  auto rest = read(dir, id);
  ASSERT_TRUE(rest.ok());
  dropped.insert(dropped.end(), rest->begin(), rest->end());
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
