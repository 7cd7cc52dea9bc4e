// The text rules the DOCX and EPUB writers share.
#include <gtest/gtest.h>

#include "export/common.hpp"

namespace velnor::exports {
namespace {

// Checks the text helpers shared by the book writers: the word-count line, language tests and
// tags, XML escaping, timestamps and running-head names. The functions are called directly on
// small inputs, with no shared state and no order between tests.
TEST(ExportText, WordsLineRoundsToHundredsAndGroups) {
  struct Case {
    std::uint64_t words;
    const char* language;
    std::string line;
  };
  // Rounding goes to the nearest hundred with halves up: 1249 gives 1,200 and 1250 gives 1,300.
  // English groups with a comma, French with a no-break space so the number cannot split across
  // lines.
  const std::vector<Case> cases = {
      {0, "en", "About 0 words"},
      {49, "en", "About 0 words"},
      {50, "en", "About 100 words"},
      {149, "en", "About 100 words"},
      {150, "en", "About 200 words"},
      {1234, "en", "About 1,200 words"},
      {1249, "en", "About 1,200 words"},
      {1250, "en", "About 1,300 words"},
      {999950, "en-GB", "About 1,000,000 words"},
      {123456, "fr", "Environ 123\u00A0500 mots"},
      {12345, " FR ", "Environ 12\u00A0300 mots"},
  };
  for (const auto& c : cases) {
    ExportModel m;
    m.words = c.words;
    m.language = c.language;
    EXPECT_EQ(words_line(m), c.line) << c.words;
  }
}

TEST(ExportText, FrenchIsTheFirstTwoLettersAfterTrimming) {
  for (const char* yes : {"fr", "FR", "  FR ", "Fr", "fr-CA", "fr_BE", "fra", "français", "french"}) {
    EXPECT_TRUE(is_french(yes)) << yes;
  }
  // The region is ignored, so en-FR is not French, and trimming leaves inner spaces alone.
  for (const char* no : {"f", "", "fy", "en-FR", "de", " f r"}) EXPECT_FALSE(is_french(no)) << no;
}

TEST(ExportText, PackageLanguageIsAWellFormedTag) {
  // An underscore becomes a hyphen and letter case is kept. A tag that is still malformed, such as
  // one with an empty or overlong part, falls back to "en".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "en"},          {"", "en"},
      {" fr-FR ", "fr-FR"},   {"Fr", "Fr"},
      {"fr_BE", "fr-BE"},     {"zh-Hant-TW", "zh-Hant-TW"},
      {"es-419", "es-419"},   {"de-CH-1996", "de-CH-1996"},
      {"en-US-x-twain", "en-US-x-twain"},
      {"français", "en"},     {"fr--FR", "en"},
      {"a", "en"},            {"fr-", "en"},
      {"en us", "en"},        {"toolongtag1", "en"},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(package_language(tag), expected) << tag;
}

TEST(ExportText, EscapeKeepsXmlValid) {
  EXPECT_EQ(escape("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(escape("\"x\">"), "&quot;x&quot;&gt;");
  // The explicit length of 7 carries the text past its zero byte. The literal is split because c
  // and d would otherwise be read as hexadecimal digits.
  EXPECT_EQ(escape(std::string("a\0b\x0B" "c\x0C" "d", 7)), "abcd");
  EXPECT_EQ(escape("\t\n\r"), "\t\n\r");
  // XML 1.0 forbids U+FFFE and U+FFFF but allows U+007F and U+0085.
  EXPECT_EQ(escape("\u007F\u0085é\uFFFE\uFFFF€"), "\u007F\u0085é€");
}

TEST(ExportText, NowIsUtcWithoutFractions) {
  EXPECT_EQ(now_iso_at(0), "1970-01-01T00:00:00Z");
  // Times before 1970 are held at the epoch.
  EXPECT_EQ(now_iso_at(-86400), "1970-01-01T00:00:00Z");
  EXPECT_EQ(now_iso_at(1709251199), "2024-02-29T23:59:59Z");
  EXPECT_EQ(now_iso_at(1741338300), "2025-03-07T09:05:00Z");
  // The real clock varies, so just the length is checked.
  EXPECT_EQ(now_iso().size(), 20u);
}

TEST(ExportText, RunningHeadCapitalsAndName) {
  EXPECT_EQ(upper_case("Été straße"), "ÉTÉ STRASSE");
  ExportModel m;
  // Without a surname, the author's last word is used.
  m.author = "Ana  Lima ";
  EXPECT_EQ(head_name(m), "Lima");
  m.surname = "  de la Cruz ";
  EXPECT_EQ(head_name(m), "de la Cruz");
  m.surname = "";
  m.author = "   ";
  EXPECT_EQ(head_name(m), "");
}

}  // namespace
}  // namespace velnor::exports
