/*
 * Checks parse_address, which splits an address into scheme, host and origin or refuses it, and
 * allowed_address, which judges the parsed result. A text that does not parse leaves nothing to
 * judge. The cases fix that https may go to a remote host, while plain http may go only to
 * loopback names and addresses.
 */
#include "update/url.hpp"

#include <gtest/gtest.h>

namespace velnor::update {
namespace {

TEST(Addresses, PlainHttpOnlyReachesThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
    // Null marks an address that need not parse at all: it passes when parsing fails or when the
    // result is not allowed.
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

TEST(Addresses, ReadTheSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* origin;
  };
  // The scheme comes back in lower case, but the host keeps its case. An IPv6 host loses its
  // brackets and the origin keeps them. The origin ends before the path or query and shows a port
  // only where the address had one.
  const Case cases[] = {
      {"HTTPS://Feedback.Example:8443/v1/send?x=1#top", "https", "Feedback.Example",
       "https://Feedback.Example:8443"},
      {"https://feedback.example", "https", "feedback.example", "https://feedback.example"},
      {"https://feedback.example?x=1", "https", "feedback.example", "https://feedback.example"},
      {"http://[::1]/x", "http", "::1", "http://[::1]"},
      {"https://a_b.example:65535/", "https", "a_b.example", "https://a_b.example:65535"},
  };
  for (const auto& c : cases) {
    auto a = parse_address(c.url);
    ASSERT_TRUE(a) << c.url;
    EXPECT_EQ(a->scheme, c.scheme) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->origin, c.origin) << c.url;
  }
}

TEST(Addresses, RefuseWhatIsNotPlainlyAnAddress) {
  // Port 65535 is accepted above and 65536 refused here, which fixes the upper bound. The last
  // literal is split because a hex escape takes in every hex digit that follows, so the start of
  // "edback" would join it.
  const char* refused[] = {
      "",
      "feedback.example/send",           // no scheme
      "https//feedback.example",         // no "://"
      "1https://feedback.example",       // scheme starts with a digit
      "ht tps://feedback.example",       // space in the scheme
      "https://",                        // no host
      "https:///send",                   // empty host
      "file:///etc/passwd",              // no host
      "https://user:pw@evil.example/",   // a user name can hide the real host
      "https://feedback.example@evil/",  // likewise
      "https://feed back.example/",      // space in the host
      "https://feedback.example/a b",    // space in the path
      "https://feedback.example/\n",    // newline
      "https://feedback.example\\evil/", // backslash
      "https://feedback.example:/x",     // empty port
      "https://feedback.example:0/x",    // port 0
      "https://feedback.example:65536/", // port out of range
      "https://feedback.example:80a/",   // port not a number
      "https://feedback.example:-1/",
      "https://[::1/x",                  // unclosed bracket
      "https://[not-v6]/x",              // not an IPv6 address
      "https://[::1]x/",                 // junk after the bracket
      "https://f\xc3\xa9" "edback.example/", // non-ASCII host
  };
  for (const char* url : refused) EXPECT_FALSE(parse_address(url)) << url;
}

}  // namespace
}  // namespace velnor::update
