/*
 * Checks the time text, the retention arithmetic and the trash record as plain values, with no
 * file touched and each moment passed in as a number. The first tests pin the conversion between
 * seconds and text and the count of days left. The later ones build records and trashed books with
 * small helpers and check their JSON form, what parsing refuses, and the order of the list, which
 * rests on those same times.
 */
#include <gtest/gtest.h>

#include "trash/record.hpp"
#include "trash/time.hpp"

namespace velnor::trash {
namespace {

TEST(TrashTime, FormatsAndParsesTheTwentyCharacterForm) {
  struct Case {
    std::uint64_t secs;
    const char* text;
  };
  // Each row is checked in both directions. For example, 1'700'000'000 seconds are 19,675 whole
  // days and 80,000 seconds, and 80,000 seconds are 22:13:20.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {5, "1970-01-01T00:00:05Z"},
      {86'399, "1970-01-01T23:59:59Z"},
      {951'782'400, "2000-02-29T00:00:00Z"},  // leap day of a 400-year leap year
      {1'700'000'000, "2023-11-14T22:13:20Z"},
      {4'107'542'400, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
      {253'402'300'799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time::format(c.secs), c.text) << c.secs;
    EXPECT_EQ(time::parse(c.text), c.secs) << c.text;
  }
}

TEST(TrashTime, RefusesEveryOtherText) {
  // The texts miss the form by one thing each: a missing or lower-case Z, a space for the T, a
  // field just out of range, a sign or letter where a digit belongs, a fraction, or a leading
  // space. The 1969 text has the right form but lies before second 0.
  for (const char* text : {
           "", "1970-01-01T00:00:05", "1970-01-01T00:00:05z", "1970-01-01 00:00:05Z",
           "1969-12-31T23:59:59Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
           "2024-01-00T00:00:00Z", "2024-01-32T00:00:00Z", "2024-01-01T24:00:00Z",
           "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z", "2024-01-01T00:00:0xZ",
           "+024-01-01T00:00:00Z", "2024-01-01T00:00:00.000Z", " 2024-01-01T00:00:00Z"}) {
    EXPECT_EQ(time::parse(text), std::nullopt) << text;
  }
}

TEST(TrashTime, DayPastTheMonthRunsOn) {
  // Days are only checked up to 31, not against the month: February 2023 has 28 days, so day 31
  // lands three days later, on 3 March.
  EXPECT_EQ(time::parse("2023-02-31T00:00:00Z"), time::parse("2023-03-03T00:00:00Z"));
  EXPECT_EQ(time::days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(time::days_from_civil(1969, 12, 31), -1);
}

TEST(TrashTime, DaysLeft) {
  const std::uint64_t t = 1'700'000'000;
  struct Case {
    std::uint64_t now;
    std::uint64_t left;
  };
  // A day that has begun counts as a whole one: one second after trashing 30 are still left, and
  // 29 only once a full kDay has passed. The last second before the limit gives 1, and after it
  // the count stays at 0 instead of wrapping.
  const std::vector<Case> cases = {
      {t, 30},
      {t + 1, 30},
      {t + kDay - 1, 30},
      {t + kDay, 29},
      {t + 29 * kDay, 1},
      {t + 30 * kDay - 1, 1},
      {t + 30 * kDay, 0},
      {t + 400 * kDay, 0},
      {t - 5 * kDay, 35},  // a clock set back
  };
  for (const auto& c : cases) EXPECT_EQ(days_left(t, c.now), c.left) << c.now - t;
  // Expiry begins at the very second where the days left reach 0.
  EXPECT_FALSE(expired(t, t + kRetention - 1));
  EXPECT_TRUE(expired(t, t + kRetention));
  EXPECT_FALSE(expired(0, kRetention - 1));  // an unreadable time at a clock near the epoch
}

Manifest manifest_of(std::string id, std::string title) {
  Manifest m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.rest = {{"words", 120}, {"createdAt", "2024-01-01T00:00:00.000Z"}};
  return m;
}

Record record_of(std::string id, std::string at) {
  return Record{id, "Title " + id, "/books/" + id + ".velnor", std::move(at), manifest_of(id, "Title " + id)};
}

TEST(TrashRecord, RoundTripsInItsMemberOrder) {
  const Record r = record_of("b1", "2024-05-06T07:08:09Z");
  auto bytes = record_to_bytes(r);
  ASSERT_TRUE(bytes.ok());
  // The brace, the line break and two spaces take positions 0 to 3, so the first quote is at 4.
  EXPECT_EQ(bytes->find("\"id\""), 4u);  // two-space indent, id first
  EXPECT_LT(bytes->find("\"title\""), bytes->find("\"originalPath\""));
  EXPECT_LT(bytes->find("\"originalPath\""), bytes->find("\"trashedAt\""));
  EXPECT_LT(bytes->find("\"trashedAt\""), bytes->find("\"manifest\""));
  auto back = parse_record(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, r);
}

TEST(TrashRecord, RequiresAllFiveMembers) {
  const std::string manifest = R"({"format":1,"id":"b1","title":"T"})";
  // The time "x" is accepted here, since parsing a record does not check that its time can be
  // read; an extra member does no harm either.
  EXPECT_TRUE(parse_record(R"({"id":"b1","title":"T","originalPath":"/p","trashedAt":"x","manifest":)" +
                           manifest + R"(,"extra":true})")
                  .ok());
  // In turn: no id, an id that is a number, no manifest, an empty manifest, then text that is no
  // object, cut short or empty.
  for (const std::string& bad : {
           std::string(R"({"title":"T","originalPath":"/p","trashedAt":"x","manifest":)") + manifest + "}",
           std::string(R"({"id":1,"title":"T","originalPath":"/p","trashedAt":"x","manifest":)") + manifest + "}",
           std::string(R"({"id":"b1","title":"T","originalPath":"/p","trashedAt":"x"})"),
           std::string(R"({"id":"b1","title":"T","originalPath":"/p","trashedAt":"x","manifest":{}})"),
           std::string("[]"), std::string("{"), std::string()}) {
    auto r = parse_record(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind(), Error::Kind::Json) << bad;
  }
}

Trashed trashed_of(const std::string& id, const std::string& at) {
  // The parsed time is empty when `at` cannot be read, while the text itself is kept beside it.
  return Trashed{id, "Title " + id, manifest_of(id, "Title " + id), at, time::parse(at), {}};
}

TEST(TrashRecord, ListsNewestFirstThenById) {
  const std::uint64_t now = 1'700'000'000;
  // "z" and "a" share one time and stand in the wrong order here, so only the tie rule by id can
  // put "a" first.
  const std::vector<Trashed> books = {
      trashed_of("m", time::format(now - 10)),
      trashed_of("old", "1969-12-31T23:59:59Z"),  // cannot be dated: listed last, never due
      trashed_of("z", time::format(now - 1)),
      trashed_of("a", time::format(now - 1)),
  };
  auto entries = trash_entries(books, now);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[1].id, "z");
  EXPECT_EQ(entries[2].id, "m");
  EXPECT_EQ(entries[3].id, "old");
  EXPECT_EQ(entries[0].days_left, 30u);
  // With no time to count from, the full 30 days are shown.
  EXPECT_EQ(entries[3].days_left, 30u);
  EXPECT_EQ(entries[3].trashed_at, "1969-12-31T23:59:59Z");  // as stored
  // In the manifest createdAt comes before words, although manifest_of sets words first.
  EXPECT_EQ(trash_entry_to_json(entries[0]).dump(),
            R"({"id":"a","title":"Title a","manifest":{"format":1,"id":"a","title":"Title a",)"
            R"("createdAt":"2024-01-01T00:00:00.000Z","words":120},"trashedAt":")" +
                time::format(now - 1) + R"(","daysLeft":30})");
}

}  // namespace
}  // namespace velnor::trash
