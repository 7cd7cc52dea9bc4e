// The states identity.json can be found in, and what loading makes of each.
#include <gtest/gtest.h>

#include <string>

#include "identity/identity.hpp"
#include "identity/identity_format.hpp"
#include "identity_test_support.hpp"

namespace velnor {
namespace {

using namespace testing_identity;

// Checks what load_or_create does with an identity file in different states: keep it, tidy it, or
// set the damaged bytes aside and start a new record. A table of file contents drives one
// parameterized test, which compares the loaded record, the bytes on disk, the damaged copy and
// the inode, then loads again to show that the result is stable. The single tests cover the
// written format, links, folders, id salvage and random ids.
constexpr const char* kId = "0123456789abcdef0123456789abcdef";

// Dereferences the result unchecked, so it suits only identities that can be turned into text.
std::string pretty(const Identity& identity) { return *identity_file_text(identity); }

// Unchanged means the same bytes and the same inode; Rewritten means tidy text and no damaged
// copy; Damaged means tidy text with the old bytes kept in the damaged copy.
enum class Outcome { Unchanged, Rewritten, Damaged };

struct FileCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no file
  Outcome outcome;
  std::optional<std::string> id;      // the id after loading; nothing: a new random one
  Identity expected_rest;             // mine, refused and names expected (id filled in)
};

// Leaves the id empty because it may be random and is filled in after loading. An empty mine list
// stands for one that holds just the own id.
Identity rest(std::vector<std::string> mine, std::vector<std::string> refused = {},
              std::map<std::string, std::string> names = {}) {
  return Identity{"", std::move(mine), std::move(refused), std::move(names)};
}

// Made of a permitted letter, so its length is the only thing wrong with it.
std::string long_id() { return std::string(65, 'a'); }

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class IdentityFileStates : public ::testing::TestWithParam<FileCase> {};

TEST_P(IdentityFileStates, LoadsRepairsOrKeeps) {
  const FileCase& c = GetParam();
  ScratchFolder dir;
  if (c.before) test::write_bytes(dir.file(), *c.before);
  // For the case without a file this is 0, which is harmless because only the Unchanged branch
  // compares it.
  const ino_t inode_before = inode_of(dir.file());

  auto loaded = load_or_create(dir.file());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();

  if (c.id) {
    EXPECT_EQ(loaded->id, *c.id);
  } else {
    EXPECT_TRUE(is_install_id(loaded->id)) << loaded->id;
  }
  // The expected record takes its id from the loaded one, since a new id cannot be known
  // beforehand. For the missing file, a random id X gives the id X, mine [X], and no refused ids
  // or names.
  Identity expected = c.expected_rest;
  expected.id = loaded->id;
  if (expected.mine.empty()) expected.mine = {loaded->id};
  EXPECT_EQ(*loaded, expected);

  const auto after = read_file(dir.file());
  ASSERT_TRUE(after.has_value());
  // Read after the load and before the second one, so a copy found here can only come from the
  // first load.
  const auto damaged = read_file(damaged_copy_path(dir.file()));
  switch (c.outcome) {
    case Outcome::Unchanged:
      EXPECT_EQ(*after, *c.before);
      EXPECT_EQ(inode_of(dir.file()), inode_before);
      EXPECT_FALSE(damaged.has_value());
      break;
    case Outcome::Rewritten:
      EXPECT_EQ(*after, pretty(expected));
      EXPECT_FALSE(damaged.has_value());
      break;
    case Outcome::Damaged:
      // The rebuilt file holds only the salvaged or new id, while the complete old content stays
      // readable in the copy.
      EXPECT_EQ(*after, pretty(expected));
      ASSERT_TRUE(damaged.has_value());
      EXPECT_EQ(*damaged, *c.before);
      break;
  }

  // Whatever the state was, the next load finds a tidy file and leaves it alone.
  const ino_t inode_settled = inode_of(dir.file());
  auto again = load_or_create(dir.file());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *loaded);
  EXPECT_EQ(inode_of(dir.file()), inode_settled);
}

// In the untidy case, mine b2, a1, b2, x/y becomes a1, b2: the own id moves to the front, and the
// repeat and the invalid id go. Refused keeps c3 and a1, even though a1 is the own id. Names lose
// outer blanks, including the no-break space, and a blank name stays as an empty one. Damaged
// cases keep at most the id, so b2 is lost when text follows the object. Unknown keys may nest
// 200,000 deep or repeat keys inside, but a known key may not nest 200 deep.
INSTANTIATE_TEST_SUITE_P(
    States, IdentityFileStates,
    ::testing::Values(
        FileCase{"missing", std::nullopt, Outcome::Rewritten, std::nullopt, rest({})},
        FileCase{"valid_compact_with_extra_keys",
                 R"({"names":{"b2":"Élise"},"extra":[1,{"x":2}],"mine":["a1","b2"],"id":"a1"})",
                 Outcome::Unchanged, "a1", rest({"a1", "b2"}, {}, {{"b2", "Élise"}})},
        FileCase{"valid_as_written",
                 "{\n  \"id\": \"a1\",\n  \"mine\": [\n    \"a1\"\n  ],\n  \"refused\": [\n    \"c3\"\n  ],\n"
                 "  \"names\": {\n    \"c3\": \"Marc\"\n  }\n}",
                 Outcome::Unchanged, "a1", rest({"a1"}, {"c3"}, {{"c3", "Marc"}})},
        FileCase{"untidy_lists_and_names",
                 R"({"id":"a1","mine":["b2","a1","b2","x/y"],"refused":["c3","c3","bad id","a1"],)"
                 R"("names":{"b2":"  Élise Marrec \u00a0","z/z":"n","c3":"   "}})",
                 Outcome::Rewritten, "a1",
                 rest({"a1", "b2"}, {"c3", "a1"}, {{"b2", "Élise Marrec"}, {"c3", ""}})},
        FileCase{"text_after_the_object", R"({"id":"a1","mine":["a1","b2"],"names":{"b2":"x"}} x)",
                 Outcome::Damaged, "a1", rest({})},
        FileCase{"id_too_long", R"({"id": ")" + long_id() + R"(", "mine": []})", Outcome::Damaged,
                 std::nullopt, rest({})},
        FileCase{"id_not_a_string", R"({"id": 5, "mine": ["a1"]})", Outcome::Damaged, std::nullopt,
                 rest({})},
        FileCase{"id_not_valid", R"({"id":"a/1","mine":["a/1"]})", Outcome::Damaged, std::nullopt,
                 rest({})},
        FileCase{"required_key_missing", R"({"id" :  "a1", "refused": []})", Outcome::Damaged, "a1",
                 rest({})},
        FileCase{"wrong_type", R"({"id":"a1","mine":["a1"],"names":{"b2":3}})", Outcome::Damaged,
                 "a1", rest({})},
        FileCase{"not_utf8", "{\"id\":\"a1\",\"mine\":[\"a1\"],\"names\":{\"a1\":\"\xff\xfe\"}}",
                 Outcome::Damaged, "a1", rest({})},
        FileCase{"not_utf8_outside_strings", "\xc3({\"id\":\"a1\",\"mine\":[\"a1\"]}",
                 Outcome::Damaged, "a1", rest({})},
        FileCase{"duplicate_key", R"({"id":"a1","mine":["a1"],"mine":["a1","b2"]})", Outcome::Damaged,
                 "a1", rest({})},
        FileCase{"duplicate_key_in_names", R"({"id":"a1","mine":["a1"],"names":{"b2":"x","b2":"y"}})",
                 Outcome::Damaged, "a1", rest({})},
        FileCase{"extra_key_nested_deeper_than_any_limit",
                 R"({"id":"a1","mine":["a1","b2"],"refused":["c3"],"names":{"b2":"x"},"extra":)" +
                     std::string(200000, '[') + std::string(200000, ']') + "}",
                 Outcome::Unchanged, "a1", rest({"a1", "b2"}, {"c3"}, {{"b2", "x"}})},
        FileCase{"extra_key_repeating_keys_inside", R"({"id":"a1","mine":["a1"],"x":{"k":1,"k":2}})",
                 Outcome::Unchanged, "a1", rest({"a1"})},
        FileCase{"known_key_nested_too_deeply",
                 R"({"id":"a1","names":)" + std::string(200, '[') + std::string(200, ']') + R"(,"mine":["a1"]})",
                 Outcome::Damaged, "a1", rest({})},
        FileCase{"empty_file", "", Outcome::Damaged, std::nullopt, rest({})},
        FileCase{"not_json_at_all", "\"id\" is lost", Outcome::Damaged, std::nullopt, rest({})}),
    [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// Names come out sorted by byte value, so Ab precedes zz although it was given second, and an
// empty list stays on one line as [].
TEST(IdentityFile, WritesTwoSpaceJsonWithoutFinalNewline) {
  Identity identity{kId, {kId, "b2"}, {}, {{"zz", "Zoé"}, {"Ab", "A"}}};
  EXPECT_EQ(pretty(identity),
            "{\n  \"id\": \"0123456789abcdef0123456789abcdef\",\n  \"mine\": [\n"
            "    \"0123456789abcdef0123456789abcdef\",\n    \"b2\"\n  ],\n  \"refused\": [],\n"
            "  \"names\": {\n    \"Ab\": \"A\",\n    \"zz\": \"Zoé\"\n  }\n}");
}

// A path that cannot be read is not treated as damaged content: no new record replaces it and no
// copy is made.
TEST(IdentityFile, UnreadableFileIsAnIoErrorAndStaysAsItIs) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir.file());  // a folder where the file should be
  auto loaded = load_or_create(dir.file());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file()));
  EXPECT_FALSE(std::filesystem::exists(damaged_copy_path(dir.file())));
}

// A link in the place of the file, or of its damaged copy, is never read nor written
// through: the file it names elsewhere keeps its bytes.
TEST(IdentityFile, LinksAreRefusedAndLeftAlone) {
  ScratchFolder dir;
  const auto outside = dir.path() / "elsewhere.json";
  const std::string outside_bytes = R"({"id":"e1","mine":["e1"]})";
  test::write_bytes(outside, outside_bytes);

  std::filesystem::create_symlink(outside, dir.file());
  auto loaded = load_or_create(dir.file());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(), "disk: \"" + dir.file().string() + "\" is not a regular file");
  // A change loads the file first, so it meets the same refusal as a plain load and does not reach
  // the write.
  EXPECT_FALSE(add_mine(dir.file(), "b2").ok());
  // symlink_status looks at the link itself; a plain status call would follow it and describe the
  // outside file.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.file())));
  EXPECT_EQ(read_file(outside), outside_bytes);

  std::filesystem::remove(dir.file());
  // Now the file is a regular one with unreadable content, and the link stands where its copy
  // would go. Loading still succeeds with a rebuilt record; the copy is given up rather than
  // written through the link.
  test::write_bytes(dir.file(), "{damaged");
  std::filesystem::create_symlink(outside, damaged_copy_path(dir.file()));
  auto rebuilt = load_or_create(dir.file());
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message();
  EXPECT_EQ(read_file(dir.file()), pretty(*rebuilt));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(damaged_copy_path(dir.file()))));
  EXPECT_EQ(read_file(outside), outside_bytes);
}

// Two folder levels are missing here, so creating only the direct parent would not be enough.
TEST(IdentityFile, MissingFolderIsCreated) {
  ScratchFolder dir;
  const auto path = dir.path() / "a" / "b" / "identity.json";
  auto loaded = load_or_create(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(read_file(path), pretty(*loaded));
}

// Salvage scans the text for the first "id" key instead of parsing it, so it works on broken JSON.
// It accepts Unicode blanks around the colon, but needs the colon, a closed quoted value and a
// valid id; otherwise the result is empty and loading makes a new id.
TEST(IdentityFile, SalvageFollowsTheFirstIdKey) {
  struct Case {
    const char* text;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"(  "id"  :   "ab-12" trailing)", "ab-12"},
      {"\"id\"\u3000:\u00a0\"x9\"", "x9"},
      {R"("id": "first", "id": "second")", "first"},
      {R"("id" = "ab")", std::nullopt},
      {R"("id": ab)", std::nullopt},
      {R"("id": "ab)", std::nullopt},
      {R"("id": "a b")", std::nullopt},
      {R"("id": "")", std::nullopt},
      {R"("ident": "ab")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(salvage_id(c.text), c.id) << c.text;
}

TEST(IdentityFile, FreshIdComesFromSixteenRandomBytes) {
  auto made = fresh([](std::span<unsigned char> out) -> Status {
    // Byte i is i * 17, which is 0x11 times i: 0 gives 00, 1 gives 11 and 15 gives ff. Sixteen
    // bytes thus become 32 hex digits that show both the byte order and the leading zero.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 17);
    return {};
  });
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->id, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(*made, with_id("00112233445566778899aabbccddeeff"));

  // A failing random source must end in an error that carries its reason, not in an id made from
  // unfilled bytes.
  auto failed = fresh([](std::span<unsigned char>) -> Status { return Error::io("no entropy"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk: no secure random source: no entropy");

  auto a = fresh();
  auto b = fresh();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(is_install_id(a->id));
  // Two draws of 128 random bits are practically certain to differ, so equal ids would mean that
  // the source is not random.
  EXPECT_NE(a->id, b->id);
}

}  // namespace
}  // namespace velnor
