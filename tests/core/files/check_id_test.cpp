/*
 * Runs check_id over literal ids and checks both outcomes. An id passes when it has only ASCII
 * letters, digits and hyphens, in any arrangement, so a lone hyphen is enough. An id that is empty
 * or holds another character comes back as a BadRequest quoting it.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/check_id.hpp"

namespace velnor::files {
namespace {

TEST(CheckId, AcceptsAsciiLettersDigitsAndHyphens) {
  for (const char* id : {"2f1c-AB-09", "a", "-", "0f8fad5b-d9cb-469f-a165-70867728950e"})
    EXPECT_TRUE(check_id(id).ok()) << id;
}

TEST(CheckId, RefusesEverythingElseWithTheQuotedId) {
  struct Case {
    std::string id;
    std::string message;
  };
  // Quotes, backslashes and newlines come back escaped inside the quoted id, while the two UTF-8
  // bytes stay raw.
  const Case cases[] = {
      {"", "bad request: invalid book id \"\""},
      {"a_b", "bad request: invalid book id \"a_b\""},
      {"a.b", "bad request: invalid book id \"a.b\""},
      {"a/b", "bad request: invalid book id \"a/b\""},
      {"\xC3\xA9", "bad request: invalid book id \"\xC3\xA9\""},
      {"a b", "bad request: invalid book id \"a b\""},
      {"say \"hi\"", "bad request: invalid book id \"say \\\"hi\\\"\""},
      {"line\nbreak", "bad request: invalid book id \"line\\nbreak\""},
      {"..\\x", "bad request: invalid book id \"..\\\\x\""},
  };
  for (const Case& c : cases) {
    const Status status = check_id(c.id);
    ASSERT_FALSE(status.ok()) << c.id;
    EXPECT_EQ(status.error().kind(), Error::Kind::BadRequest);
    EXPECT_EQ(status.error().message(), c.message);
  }
}

}  // namespace
}  // namespace velnor::files
