/*
 * Checks stem_for, which turns a book title into a file stem, and free_path, which joins that
 * stem, a counter when needed and an extension into a path that is not taken. The stem is limited
 * twice, by characters and by bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/raw_zip.hpp"
#include "support/scratch_dir.hpp"
#include "velnor/file_names.hpp"

namespace velnor {
namespace {

TEST(StemFor, TurnsTitlesIntoSafeVisibleStems) {
  struct Case {
    std::string title;
    std::string stem;
  };
  const std::string hundred(100, 'x');
  // 78 letters and ". " fill the 80 characters exactly. The cut leaves a full stop and a space at
  // the end, which must go too, so trimming has to follow the cut.
  const std::string eighty_then_dots = std::string(78, 'y') + ". " + std::string(10, 'z');
  // Reserved Windows device names are recognised after trimming and in either case: ". con"
  // becomes con, then "con book".
  const Case cases[] = {
      {"", "Untitled"},
      {"  . .. ?  ", "Untitled"},
      {"Night\tand\nday  again", "Night and day again"},
      {"Either / or: why?", "Either or why"},
      {"a\"b*c<d>e\\f|g", "a b c d e f g"},
      {"\xC2\x85" "Caf\xC3\xA9\xC2\xA0" "\xE2\x80\x83" "cr\xC3\xA8me \xF0\x9F\x8C\x99", "Caf\xC3\xA9 cr\xC3\xA8me \xF0\x9F\x8C\x99"},
      {hundred, std::string(80, 'x')},
      {eighty_then_dots, std::string(78, 'y')},
      {"And then...", "And then"},
      {"con", "con book"},
      {"Lpt9", "Lpt9 book"},
      {"NUL.", "NUL book"},
      {"COM0", "COM0"},
      {"CON1", "CON1"},
      {"CONSOLE", "CONSOLE"},
      // A leading full stop would make a hidden file that no folder scan lists.
      {".hidden", "hidden"},
      {"... and after", "and after"},
      {". con", "con book"},
      {"Mr. Smith", "Mr. Smith"},
  };
  for (const Case& c : cases) EXPECT_EQ(stem_for(c.title), c.stem) << c.title;
}

TEST(StemFor, KeepsAFileNameWithinTheLimitOfTheFileSystem) {
  std::string emoji;
  for (int i = 0; i < 80; ++i) emoji += "\xF0\x9F\x93\x96";  // 4 bytes each
  // 80 characters of 4 bytes are 320 bytes, so the limit of 200 bytes cuts first, to at most 50
  // characters.
  const std::string stem = stem_for(emoji);
  EXPECT_LE(stem.size(), 200u);
  EXPECT_EQ(stem.size() % 4, 0u) << "cut between characters";
  // The longest name ever made: the stem, a counter, the extension and the temporary form.
  const std::string longest = "." + stem + " 18446744073709551615.velnor.writing";
  // 1 byte for the dot, up to 200 for the stem and 36 for the rest make at most 237.
  EXPECT_LE(longest.size(), 255u);
  test::ScratchDir dir;
  testing::write_file((dir / ("." + stem + " 2.velnor.writing")).string(), "fits");
  EXPECT_TRUE(std::filesystem::exists(dir / ("." + stem + " 2.velnor.writing")));
}

TEST(FreePath, CountsUpPastTakenNames) {
  test::ScratchDir dir;
  EXPECT_EQ(free_path(dir.path(), "Night?"), dir / "Night.velnor");
  testing::write_file((dir / "Night.velnor").string(), "");
  EXPECT_EQ(free_path(dir.path(), "Night"), dir / "Night 2.velnor");
  testing::write_file((dir / "Night 2.velnor").string(), "");
  EXPECT_EQ(free_path(dir.path(), "Night"), dir / "Night 3.velnor");
  // A dangling link still takes its name.
  std::filesystem::create_symlink(dir / "gone", dir / "Night 3.velnor");
  EXPECT_EQ(free_path(dir.path(), "Night"), dir / "Night 4.velnor");
  // Names are taken per extension, so no counter is needed here.
  EXPECT_EQ(free_path(dir.path(), "Night", "docx"), dir / "Night.docx");
}

}  // namespace
}  // namespace velnor
