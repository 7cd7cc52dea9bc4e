// The change operations: what they write, and when they leave the file alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "identity/identity.hpp"
#include "identity/identity_format.hpp"
#include "identity_test_support.hpp"

namespace velnor {
namespace {

using namespace testing_identity;

// Tests the operations that change the identity record: add_mine, remove_mine, refuse, unrefuse
// and set_name. The fixture saves a known record, and a table of changes is run against it,
// comparing the returned record, the reloaded one and the inode, which tells whether the file was
// replaced. Separate tests cover invalid ids, removing the own id, a damaged file and a failed
// write.
constexpr const char* kOwn = "aaaa";

struct OperationsFixture : ::testing::Test {
  ScratchFolder dir;
  // The check sits in SetUp because ASSERT macros return from the function, which a constructor
  // does not allow.
  void SetUp() override {
    ASSERT_TRUE(save(dir.file(), Identity{kOwn, {kOwn, "b2"}, {"c3"}, {{"b2", "Bea"}}}).ok());
  }
};

struct Change {
  const char* what;
  std::function<Result<Identity>(const std::filesystem::path&)> run;
  // True when the file must be replaced, false when it must keep its inode.
  bool writes;
  Identity expected;
};

// Must stay equal to the record saved in SetUp, because the cases that change nothing expect
// exactly this value.
Identity base() { return Identity{kOwn, {kOwn, "b2"}, {"c3"}, {{"b2", "Bea"}}}; }

// Edits a fresh copy of the base record, so a case states only its difference and cannot affect
// another.
Identity with(std::function<void(Identity&)> edit) {
  Identity i = base();
  edit(i);
  return i;
}

void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ChangeOperations : public OperationsFixture, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangeOperations, ReturnTheRecordAndWriteOnlyWhenItChanged) {
  const Change& c = GetParam();
  const ino_t before = inode_of(dir.file());
  auto got = c.run(dir.file());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, c.expected);
  if (c.writes) {
    EXPECT_NE(inode_of(dir.file()), before);
  } else {
    EXPECT_EQ(inode_of(dir.file()), before);
  }
  // Reading back shows that the returned record and the stored one agree, also when nothing was
  // written.
  auto reread = load_or_create(dir.file());
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread, c.expected);
}

const std::string k65(65, 'z');
// 249 letters and one two-byte é make 250 characters in 251 bytes. Cutting to 200 characters
// leaves just the letters.
const std::string k250 = std::string(249, 'x') + "é";

// Lists and names are independent: adding the refused c3 to mine leaves it refused, and removing
// b2 from mine keeps the name Bea. Refusing the own id is no error but changes nothing. Names are
// compared after trimming, so " Bea " causes no write, and a name of blanks, even U+2003, removes
// the entry. Removing does not check the id: 65 letters simply match nothing.
INSTANTIATE_TEST_SUITE_P(
    All, ChangeOperations,
    ::testing::Values(
        Change{"add_new", [](auto& p) { return add_mine(p, "d4"); }, true,
               with([](Identity& i) { i.mine.push_back("d4"); })},
        Change{"add_present", [](auto& p) { return add_mine(p, "b2"); }, false, base()},
        Change{"add_refused_keeps_both", [](auto& p) { return add_mine(p, "c3"); }, true,
               with([](Identity& i) { i.mine.push_back("c3"); })},
        Change{"remove_present", [](auto& p) { return remove_mine(p, "b2"); }, true,
               with([](Identity& i) { i.mine = {kOwn}; })},
        Change{"remove_absent", [](auto& p) { return remove_mine(p, "d4"); }, false, base()},
        Change{"remove_65_chars_is_not_checked", [](auto& p) { return remove_mine(p, k65); }, false,
               base()},
        Change{"refuse_new", [](auto& p) { return refuse(p, "b2"); }, true,
               with([](Identity& i) { i.refused.push_back("b2"); })},
        Change{"refuse_present", [](auto& p) { return refuse(p, "c3"); }, false, base()},
        Change{"refuse_own", [](auto& p) { return refuse(p, kOwn); }, false, base()},
        Change{"unrefuse_present", [](auto& p) { return unrefuse(p, "c3"); }, true,
               with([](Identity& i) { i.refused.clear(); })},
        Change{"unrefuse_absent", [](auto& p) { return unrefuse(p, "b2"); }, false, base()},
        Change{"name_new_trimmed", [](auto& p) { return set_name(p, "d4", "\t Zoé \n"); }, true,
               with([](Identity& i) { i.names["d4"] = "Zoé"; })},
        Change{"name_same_again", [](auto& p) { return set_name(p, "b2", " Bea "); }, false, base()},
        Change{"name_blank_removes", [](auto& p) { return set_name(p, "b2", " \u2003 "); }, true,
               with([](Identity& i) { i.names.clear(); })},
        Change{"name_blank_without_entry", [](auto& p) { return set_name(p, "d4", ""); }, false,
               base()},
        Change{"name_cut_to_200_characters", [](auto& p) { return set_name(p, "b2", k250); }, true,
               with([](Identity& i) { i.names["b2"] = std::string(200, 'x'); })}),
    [](const ::testing::TestParamInfo<Change>& p) { return std::string(p.param.what); });

TEST_F(OperationsFixture, InvalidIdsAreRefusedBeforeTheFileIsRead) {
  // Loading would create a missing file, so its absence at the end proves that the id was checked
  // before the file was touched.
  std::filesystem::remove(dir.file());
  const std::string bad_ids[] = {"", "a/b", std::string(65, 'a'), "é", "a\"b"};
  for (const auto& id : bad_ids) {
    // The plus sign turns each lambda into a plain function pointer; without it the three have
    // different types and cannot share one list.
    for (auto op : {+[](const std::filesystem::path& p, std::string_view i) { return add_mine(p, i); },
                    +[](const std::filesystem::path& p, std::string_view i) { return refuse(p, i); },
                    +[](const std::filesystem::path& p, std::string_view i) {
                      return set_name(p, i, "x");
                    }}) {
      auto got = op(dir.file(), id);
      ASSERT_FALSE(got.ok()) << id;
      EXPECT_EQ(got.error().kind(), Error::Kind::BadRequest);
      // The message quotes the id and puts a backslash before quotes and backslashes, so a"b
      // appears as "a\"b".
      EXPECT_EQ(got.error().message(), "bad request: invalid id " + [&] {
        std::string q = "\"";
        for (char ch : id) {
          if (ch == '"' || ch == '\\') q += '\\';
          q += ch;
        }
        return q + "\"";
      }());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file()));
}

TEST_F(OperationsFixture, OwnIdCannotBeRemovedFromMine) {
  const ino_t before = inode_of(dir.file());
  auto got = remove_mine(dir.file(), kOwn);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "bad request: this installation's own id is always mine");
  EXPECT_EQ(inode_of(dir.file()), before);
}

// The repair salvages only e5 and drops b2 from the list; f6 is then added to that new record,
// giving mine e5, f6.
TEST_F(OperationsFixture, ChangesRepairADamagedFileFirst) {
  test::write_bytes(dir.file(), R"({"id":"e5","mine":["e5","b2"]} junk)");
  auto got = add_mine(dir.file(), "f6");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (Identity{"e5", {"e5", "f6"}, {}, {}}));
  EXPECT_EQ(read_file(damaged_copy_path(dir.file())), R"({"id":"e5","mine":["e5","b2"]} junk)");
}

TEST_F(OperationsFixture, AFailedWriteKeepsTheOldFileAndReportsIo) {
  const auto before = read_file(dir.file());
  // A folder where the temporary file must go makes the atomic write fail.
  std::filesystem::create_directories(dir.path() / ".identity.json.writing" / "x");
  auto got = add_mine(dir.file(), "d4");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Error::Kind::Io);
  // The old bytes survive because the new content goes to the temporary path first and takes the
  // file's place only after that has worked.
  EXPECT_EQ(read_file(dir.file()), before);
}

}  // namespace
}  // namespace velnor
