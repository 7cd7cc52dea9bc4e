/*
 * Checks how a title and an extension are cut from a file name or path, and the lower-casing
 * applied to extensions.
 */
#include "import/names.hpp"

#include <gtest/gtest.h>

namespace velnor::import {
namespace {

// Only the last component counts, once trailing slashes and "." are dropped; ".." leaves nothing.
// A leading dot starts no extension, and a backslash is an ordinary character.
TEST(ImportNames, StemAndExtensionOfNamesAndPaths) {
  struct Case {
    const char* name;
    const char* stem;
    const char* ext;
  } cases[] = {
      {"Chapter.one.docx", "Chapter.one", "docx"},
      {"/home/jo/Livre.MARKDOWN", "Livre", "markdown"},
      {"notes.TXT", "notes", "txt"},
      {"Roman.Md", "Roman", "md"},
      {".md", ".md", ""},
      {"dir/.md", ".md", ""},
      {"README", "README", ""},
      {"trailing.", "trailing", ""},
      {"archive.tar.gz", "archive.tar", "gz"},
      {"a/b/", "b", ""},
      {"a/./", "a", ""},
      {"", "", ""},
      {"/", "", ""},
      {"a/..", "", ""},
      {"in\\windows\\form.docx", "in\\windows\\form", "docx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_stem(c.name), c.stem);
    EXPECT_EQ(lower_extension(c.name), c.ext);
  }
}

// The result can differ in length from the input: İ grows from two bytes to three, and the Kelvin
// sign shrinks from three to one.
TEST(ImportNames, LowerCasingFollowsUnicodeRules) {
  EXPECT_EQ(unicode_lower("DOCX"), "docx");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");          // ÉTÉ
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                           // İ: i and a combining dot
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ: final sigma
  EXPECT_EQ(unicode_lower("\xE2\x84\xAA"), "k");                                // Kelvin sign
  EXPECT_EQ(lower_extension("x.\xEF\xBC\xAD\xEF\xBC\xA4"), "\xEF\xBD\x8D\xEF\xBD\x84");  // fullwidth MD stays fullwidth
}

}  // namespace
}  // namespace velnor::import
