#include "update/url.hpp"

#include <gtest/gtest.h>

namespace velnor::update {
namespace {

TEST(Addresses, PlainHttpOnlyReachesThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
    const char* origin;
  };
  const Case cases[] = {
      {"https://updates.example/alpha/latest.json", true, "https://updates.example"},
      {"http://127.0.0.1:8080/latest.json", true, "http://127.0.0.1:8080"},
      {"http://127.3.4.5/x", true, "http://127.3.4.5"},
      {"http://localhost:9/x", true, "http://localhost:9"},
      {"http://[::1]:9/x", true, "http://[::1]:9"},
      {"http://updates.example/latest.json", false, "http://updates.example"},
      {"http://128.0.0.1/x", false, "http://128.0.0.1"},
      {"http://127.0.0.1.example/x", false, "http://127.0.0.1.example"},
      {"ftp://127.0.0.1/x", false, "ftp://127.0.0.1"},
      {"file:///etc/passwd", false, nullptr},
  };
  for (const auto& c : cases) {
    auto a = parse_address(c.url);
    if (!c.origin) {
      EXPECT_TRUE(!a || !allowed_address(*a)) << c.url;
      continue;
    }
    ASSERT_TRUE(a) << c.url;
    EXPECT_EQ(allowed_address(*a), c.allowed) << c.url;
    EXPECT_EQ(a->origin, c.origin) << c.url;
  }
}

}  // namespace
}  // namespace velnor::update
