/*
 * Draws 2000 ids from new_id() and checks the shape of each one and that files::check_id accepts
 * it, then uses a set to show that no two were equal.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/check_id.hpp"
#include "velnor/id.hpp"

namespace velnor {
namespace {

TEST(NewId, HasTheVersion4ShapeInLowercaseAndPassesCheckId) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_id();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(id[k], '-') << id;
      } else {
        ASSERT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
      }
    }
    ASSERT_EQ(id[14], '4') << id;
    // The fourth group opens with the variant bits 10, which leaves 8, 9, a or b as its first
    // digit.
    ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    ASSERT_TRUE(files::check_id(id).ok());
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u) << "ids made one after the other differ";
}

}  // namespace
}  // namespace velnor
