/*
 * Tests how a request body that arrives in numbered parts is put back together, and how the
 * headers describing a part are read. Parts go one by one into a BodyParts, which answers with
 * nothing while its body is unfinished and with the joined bytes once the last part is in. It
 * remembers unfinished bodies between calls, so most tests depend on the order of their add calls.
 * The last test needs no such state: it turns a call's headers into a PartHeader or a refusal.
 */
#include "ipc/body_parts.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lib/command.hpp"

namespace velnor::ipc {
namespace {

// The size is that of the whole body, not of this part: three parts of 3 bytes each carry 9. The
// default body id "s1" is the one the expected failure texts name.
PartHeader header(std::uint32_t index, std::uint32_t count, std::uint64_t size, std::string body = "s1",
                  std::string owner = "book-a") {
  return PartHeader{std::move(owner), std::move(body), index, count, size};
}

// The failure text of a refused part, or "" when it was taken.
std::string failure_of(const Result<std::optional<std::string>>& taken) {
  // A part that was taken gives "" whether or not it finished its body, so comparing with a
  // failure text also fails when a part was wrongly accepted.
  return taken ? std::string() : taken.error().message();
}

TEST(BodyParts, ABodyIsHandedOnWholeWithItsLastPartOnly) {
  BodyParts parts;
  auto first = parts.add(header(0, 3, 9), "abc");
  ASSERT_TRUE(first.ok());
  // The result has two layers: ok() says the part was taken, and the optional inside stays empty
  // until the body is whole.
  EXPECT_FALSE(first->has_value());
  auto second = parts.add(header(1, 3, 9), "def");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(parts.unfinished(), 1u);
  auto last = parts.add(header(2, 3, 9), "ghi");
  ASSERT_TRUE(last.ok()) << last.error().message();
  ASSERT_TRUE(last->has_value());
  EXPECT_EQ(**last, "abcdefghi");
  EXPECT_EQ(parts.unfinished(), 0u);

  // A body of one part, and parts that are empty, are bodies like any other.
  auto one = parts.add(header(0, 1, 2, "s2"), "xy");
  ASSERT_TRUE(one.ok() && one->has_value());
  EXPECT_EQ(**one, "xy");
  // The declared size of 0 is already reached after this part, yet the body must stay open: its
  // count of 2 decides when it ends, or the next part would be refused.
  ASSERT_TRUE(parts.add(header(0, 2, 0, "s3"), "").ok());
  auto empty = parts.add(header(1, 2, 0, "s3"), "");
  ASSERT_TRUE(empty.ok() && empty->has_value());
  EXPECT_EQ(**empty, "");
}

struct Sent {
  PartHeader part;
  std::string bytes;
};

struct Broken {
  const char* what;
  std::vector<Sent> parts;  // all taken but the last, which is refused with `failure`
  std::string failure;
};

// Every part that breaks its body's sequence is refused, and the body is dropped: its
// next part finds nothing to add to, and nothing made of it is ever handed on.
TEST(BodyParts, APartOutOfSequenceIsRefusedAndDropsItsBody) {
  // One byte over the limit, which the expected text below spells out as 16777216.
  const std::string big(kMaxPartBytes + 1, 'x');
  // Some cases pin the order of the checks. The oversized part, the count of 0 and the size of
  // three full parts plus one byte also disagree with their first part, yet the expected text
  // names the part's own fault, so that is checked first. Repeating part 0 is no failure in
  // itself: it starts the body over, which is why part 2 is then told that part 1 is missing.
  const std::vector<Broken> cases = {
      {"a part missing", {{header(0, 3, 9), "abc"}, {header(2, 3, 9), "ghi"}},
       "bad request: part 2 of body s1 came before part 1"},
      {"a part repeated", {{header(0, 3, 9), "abc"}, {header(1, 3, 9), "def"}, {header(1, 3, 9), "def"}},
       "bad request: part 1 of body s1 came twice"},
      {"the first part repeated", {{header(0, 3, 9), "abc"}, {header(1, 3, 9), "def"}, {header(0, 3, 9), "abc"}, {header(2, 3, 9), "ghi"}},
       "bad request: part 2 of body s1 came before part 1"},
      {"a part oversized", {{header(0, 3, 9), "abc"}, {header(1, 3, kMaxPartBytes * 3), big}},
       "bad request: part 1 of body s1 holds more than 16777216 bytes"},
      {"more bytes than the body's size", {{header(0, 2, 5), "abc"}, {header(1, 2, 5), "def"}},
       "bad request: part 1 of body s1 holds more than the body's size"},
      {"a first part larger than the body", {{header(0, 2, 2), "abc"}},
       "bad request: part 0 of body s1 holds more than the body's size"},
      {"fewer bytes than the body's size", {{header(0, 2, 9), "abc"}, {header(1, 2, 9), "def"}},
       "bad request: body s1 holds less than its size"},
      {"another count than its first part's", {{header(0, 3, 9), "abc"}, {header(1, 4, 9), "def"}},
       "bad request: part 1 of body s1 disagrees with its first part on the body's parts or size"},
      {"another size than its first part's", {{header(0, 3, 9), "abc"}, {header(1, 3, 10), "def"}},
       "bad request: part 1 of body s1 disagrees with its first part on the body's parts or size"},
      {"a part past the count", {{header(0, 3, 9), "abc"}, {header(3, 3, 9), "def"}},
       "bad request: part 3 of body s1 is past its 3 parts"},
      {"no parts at all", {{header(0, 3, 9), "abc"}, {header(1, 0, 9), "def"}},
       "bad request: a body comes in 1 to 4096 parts, not 0"},
      {"a size no count of parts could hold", {{header(0, 3, 9), "abc"}, {header(1, 3, kMaxPartBytes * 3 + 1), "def"}},
       "bad request: body s1 is larger than its 3 parts can hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BodyParts parts;
    // Stops before the last part; a case with a single part skips the loop and goes straight to
    // the refusal.
    for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) {
      auto taken = parts.add(c.parts[i].part, c.parts[i].bytes);
      ASSERT_TRUE(taken.ok()) << taken.error().message();
      ASSERT_FALSE(taken->has_value());
    }
    EXPECT_EQ(failure_of(parts.add(c.parts.back().part, c.parts.back().bytes)), c.failure);
    EXPECT_EQ(parts.unfinished(), 0u);
    // This header and its bytes would fit as part 1 of the usual body, so the refusal can only
    // come from the body no longer being there.
    EXPECT_EQ(failure_of(parts.add(header(1, 3, 9), "def")), "bad request: part 1 of body s1 came without the parts before it");
  }
}

// A page gone midway leaves its body unfinished: its owner's next body replaces it, a late
// part of the old one is refused without harming the new, and few are kept at once.
TEST(BodyParts, AnAbandonedBodyIsReplacedAndItsLatePartsRefused) {
  BodyParts parts;
  ASSERT_TRUE(parts.add(header(0, 3, 9, "old"), "abc").ok());
  // Same owner, other body id: the old body gives way at once, so the count stays at 1 rather than
  // rising to 2.
  ASSERT_TRUE(parts.add(header(0, 2, 4, "new"), "wx").ok());
  EXPECT_EQ(parts.unfinished(), 1u);
  EXPECT_EQ(failure_of(parts.add(header(1, 3, 9, "old"), "def")),
            "bad request: part 1 of body old came without the parts before it");
  auto whole = parts.add(header(1, 2, 4, "new"), "yz");
  ASSERT_TRUE(whole.ok() && whole->has_value()) << failure_of(whole);
  EXPECT_EQ(**whole, "wxyz");

  // Other owners' bodies go on beside each other, the oldest dropped beyond the most kept.
  for (std::size_t i = 0; i <= kMaxUnfinishedBodies; ++i) {
    // The loop runs once more than the limit allows, so the last owner pushes out book-0. All
    // bodies share the id "b", which shows that they are told apart by owner.
    ASSERT_TRUE(parts.add(header(0, 2, 2, "b", "book-" + std::to_string(i)), "a").ok());
  }
  EXPECT_EQ(parts.unfinished(), kMaxUnfinishedBodies);
  EXPECT_EQ(failure_of(parts.add(header(1, 2, 2, "b", "book-0"), "b")),
            "bad request: part 1 of body b came without the parts before it");
  // Only the oldest body was dropped: the next one, of book-1, still holds its "a" and can be
  // finished.
  auto kept = parts.add(header(1, 2, 2, "b", "book-1"), "b");
  ASSERT_TRUE(kept.ok() && kept->has_value());
  EXPECT_EQ(**kept, "ab");
}

TEST(BodyParts, TheHeaderOfAPartIsReadWholeOrRefused) {
  // The size is past 4294967295, so it must be read into more than 32 bits. It is also more than 7
  // parts can hold, which the header reader lets pass; add is what refuses that.
  const std::map<std::string, std::string> good = {
      {"book-id", "b1"}, {"body-id", "s1"}, {"part", "2"}, {"parts", "7"}, {"size", "5000000000"}};
  Call call;
  call.headers = good;
  auto read = read_part_header(call, "book-id");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->owner, "b1");
  EXPECT_EQ(read->body, "s1");
  EXPECT_EQ(read->index, 2u);
  EXPECT_EQ(read->count, 7u);
  EXPECT_EQ(read->size, 5000000000u);

  // Numbers must be plain decimal digits that fit their field: a sign, a trailing space, a hex
  // prefix or an exponent is refused. 4294967296 is one past the largest 32-bit value, and the
  // last size is past the largest 64-bit one.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"book-id", ""}, {"body-id", ""}, {"body-id", std::string(129, 'x')}, {"part", "-1"}, {"part", "+1"},
      {"part", "4294967296"}, {"parts", "2 "}, {"parts", "0x2"}, {"size", "1e3"}, {"size", "99999999999999999999"},
  };
  for (const auto& [name, value] : bad) {
    SCOPED_TRACE(name + "=" + value);
    Call broken;
    broken.headers = good;
    // Only one header differs from the good set in each pass, so the name in the failure text must
    // be that of the changed one.
    broken.headers[name] = value;
    auto refused = read_part_header(broken, "book-id");
    ASSERT_FALSE(refused.ok());
    // A malformed value is reported with the same text as an absent header, so callers can't tell
    // the two apart.
    EXPECT_EQ(refused.error().message(), "bad request: missing header " + name);
    broken.headers.erase(name);
    auto missing = read_part_header(broken, "book-id");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "bad request: missing header " + name);
  }
}

}  // namespace
}  // namespace velnor::ipc
