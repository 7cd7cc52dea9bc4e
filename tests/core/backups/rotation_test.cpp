/*
 * Checks the naming of backup copies, where a name carries a number and a counter within that
 * number. A table of names goes through parse_copy_name, two copies go back through
 * copy_file_name, and next_counter is asked which counter a new copy gets, given the names already
 * there.
 */
#include <gtest/gtest.h>

#include "backups/rotation.hpp"

namespace velnor::backups {
namespace {

TEST(CopyNames, ParseOnlyOpeningCopies) {
  struct Case {
    const char* name;
    std::optional<CopyName> parsed;
  };
  // 18446744073709551615 and 4294967295 are the largest 64-bit and 32-bit unsigned values; one
  // more must give nullopt instead of wrapping round to a small number.
  const std::vector<Case> cases = {
      {"1700000000.velnor", CopyName{1700000000, 1}},
      {"1700000000-2.velnor", CopyName{1700000000, 2}},
      {"0.velnor", CopyName{0, 1}},
      {"18446744073709551615.velnor", CopyName{18446744073709551615ull, 1}},
      {"18446744073709551616.velnor", std::nullopt},
      {"5-4294967295.velnor", CopyName{5, 4294967295u}},
      {"5-4294967296.velnor", std::nullopt},
      {"before-format-1.velnor", std::nullopt},
      {"before-carry-failure-5.velnor", std::nullopt},
      {"before-carry-failure-5-2.velnor", std::nullopt},
      {"5-2-3.velnor", std::nullopt},
      {"5-.velnor", std::nullopt},
      {"-5.velnor", std::nullopt},
      {"+5.velnor", std::nullopt},
      {".velnor", std::nullopt},
      {"5.VELNOR", std::nullopt},
      {"5.velnor.writing", std::nullopt},
      {"notes.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_copy_name(c.name), c.parsed) << c.name;
  // Counter 1 is left out when written, matching the bare name that parses as counter 1.
  EXPECT_EQ(copy_file_name({42, 1}), "42.velnor");
  EXPECT_EQ(copy_file_name({42, 7}), "42-7.velnor");
}

TEST(CopyNames, NextCounterGoesPastTheHighestOfThatSecond) {
  EXPECT_EQ(next_counter({}, 9), 1u);
  EXPECT_EQ(next_counter({"9.velnor"}, 9), 2u);
  // The name without counter was pruned: a new copy must still sort above 9-3.
  EXPECT_EQ(next_counter({"9-3.velnor", "8-20.velnor", "before-format-9.velnor"}, 9), 4u);
  EXPECT_EQ(next_counter({"8.velnor"}, 9), 1u);
}

}  // namespace
}  // namespace velnor::backups
