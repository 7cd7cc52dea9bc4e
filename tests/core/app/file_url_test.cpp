/*
 * Checks file_url_to_path against a table of URLs: each yields either the local path it names or
 * nothing, meaning that the URL is skipped. One parameterised test runs once for each row, so a
 * new rule needs just a new row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/file_url.hpp"

namespace velnor {
namespace {

struct UrlCase {
  const char* url;
  // Empty when the URL must be skipped.
  std::optional<std::string> path;
};

class FileUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FileUrlRule, GivesThePathOrSkips) {
  const auto& c = GetParam();
  auto path = file_url_to_path(c.url);
  if (!c.path) {
    // The message reads the path only when the expectation fails, and then there is one.
    EXPECT_FALSE(path.has_value()) << c.url << " gave " << path->string();
  } else {
    ASSERT_TRUE(path.has_value()) << c.url;
    EXPECT_EQ(path->string(), *c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, FileUrlRule,
    ::testing::Values(
        UrlCase{"file:///home/ann/Book.velnor", "/home/ann/Book.velnor"},
        UrlCase{"file://localhost/home/ann/Book.velnor", "/home/ann/Book.velnor"},
        UrlCase{"file://LocalHost/tmp/a.md", "/tmp/a.md"},
        UrlCase{"FILE:///tmp/a.md", "/tmp/a.md"},
        UrlCase{"file://example.com/tmp/a.md", std::nullopt},
        UrlCase{"file://127.0.0.1/tmp/a.md", std::nullopt},
        UrlCase{"https://localhost/tmp/a.md", std::nullopt},
        UrlCase{"file:relative/a.md", std::nullopt},
        UrlCase{"file://localhost", std::nullopt},
        UrlCase{"file:/tmp/a.md", "/tmp/a.md"},
        // Segments are percent-decoded, including multi-byte UTF-8.
        UrlCase{"file:///home/ann/Mon%20livre%20%C3%A9t%C3%A9.velnor",
                "/home/ann/Mon livre \xC3\xA9t\xC3\xA9.velnor"},
        UrlCase{"file:///tmp/100%25.txt", "/tmp/100%.txt"},
        UrlCase{"file:///tmp/bad%zz.txt", "/tmp/bad%zz.txt"},
        UrlCase{"file:///tmp/a.txt?x=1#frag", "/tmp/a.txt"},
        UrlCase{"file:///tmp/dir/", "/tmp/dir/"},
        // A NUL byte can name no file: the URL is skipped.
        UrlCase{"file:///tmp/evil%00.velnor", std::nullopt},
        UrlCase{"file:///tmp%00/a.velnor", std::nullopt}));

}  // namespace
}  // namespace velnor
