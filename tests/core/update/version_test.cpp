/*
 * Checks is_newer_version, which tells whether the first version is strictly newer than the
 * second.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace velnor::update {
namespace {

TEST(Versions, OrderAsReleasesAre) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Parts compare as numbers, so 0.10.0 beats 0.9.9. Equal versions such as v1.2 and 1.2.0 appear
  // in both orders, since one false alone could also mean older.
  const Case cases[] = {
      {"0.3.4", "0.3.3", true},
      {"0.3.3", "0.3.4", false},
      {"0.10.0", "0.9.9", true},
      {"1.0.0", "1.0.0-beta", true},
      {"1.0.0-beta", "1.0.0", false},
      {"1.0.0-beta.2", "1.0.0-beta.1", true},
      {"1.0.0-beta.1", "1.0.0-beta", true},
      {"1.0.0-beta", "1.0.0-1", true},
      {"1.0.0-1", "1.0.0-beta", false},
      {"v1.2", "1.2.0", false},
      {"1.2.0", "v1.2", false},
      {"1.2.3+7", "1.2.3", false},
      {"1.2.3", "1.2.3+7", false},
      {"0.3.3", "0.3.3", false},
      {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"2", "1.9.9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace velnor::update
