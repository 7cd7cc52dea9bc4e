#include "import/decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velnor::import {
namespace {

using namespace std::string_literals;

constexpr std::size_t kNoLimit = 1 << 30;

std::string decoded(const std::string& bytes) {
  auto text = decode_text(bytes, kNoLimit);
  EXPECT_TRUE(text.ok()) << text.error().debug();
  return text ? *text : std::string("<refused>");
}

TEST(ImportDecoding, TextsOfEveryEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"plain UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFtitre", "titre"},
      {"UTF-16 LE with NUL", "\xFF\xFE" "a\0\0\0b\0"s, "a\0b"s},
      {"UTF-16 BE", "\xFE\xFF" "\0\xE9\0x"s, "\xC3\xA9x"},
      {"UTF-16 pair", "\xFF\xFE" "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"UTF-16 odd final byte ignored", "\xFF\xFE" "a\0b"s, "a"},
      {"UTF-16 lone high surrogate", "\xFF\xFE" "\x00\xD8" "a\0"s, "\xEF\xBF\xBD" "a"},
      {"UTF-16 lone low surrogate", "\xFE\xFF" "\xDC\x00"s, "\xEF\xBF\xBD"},
      {"UTF-16 high surrogate at the end", "\xFF\xFE" "a\0\x00\xD8"s, "a\xEF\xBF\xBD"},
      {"mark alone", "\xFF\xFE", ""},
      // One invalid byte turns the whole file into windows-1252: é (C3 A9) becomes Ã©.
      {"whole-file windows-1252", "caf\xC3\xA9 \x93ok\x94 \x80 \x97 \xE9", "caf\xC3\x83\xC2\xA9 \xE2\x80\x9Cok\xE2\x80\x9D \xE2\x82\xAC \xE2\x80\x94 \xC3\xA9"},
      {"unassigned bytes become C1 controls", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      // The mark's bytes are never decoded as letters, even when the rest is not UTF-8.
      {"mark before windows-1252", "\xEF\xBB\xBF\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"lone CR", "a\rb\r", "a\nb\n"},
      {"CR CR LF", "a\r\r\nb", "a\n\nb"},
      {"LF CR", "a\n\rb", "a\n\nb"},
      {"UTF-16 line ends", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0"s, "a\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoded(c.bytes), c.text);
  }
}

TEST(ImportDecoding, UnmarkedNulRefusesAndSizeIsBounded) {
  auto nul = decode_text("text\0more"s, kNoLimit);
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message(), "import:unsupported");
  // A NUL after a UTF-8 mark is still unmarked as far as UTF-16 goes.
  EXPECT_FALSE(decode_text("\xEF\xBB\xBF" "a\0"s, kNoLimit).ok());

  // The bound applies to the text as it comes out, line ends already joined.
  EXPECT_TRUE(decode_text("abcd", 4).ok());
  EXPECT_EQ(decode_text("abcde", 4).error().message(), "import:tooLarge");
  EXPECT_TRUE(decode_text("ab\r\ncd", 5).ok());
  // windows-1252 grows the text: four bytes of € make twelve.
  EXPECT_TRUE(decode_text("\x80\x80\x80\x80", 12).ok());
  EXPECT_EQ(decode_text("\x80\x80\x80\x80", 11).error().message(), "import:tooLarge");
  EXPECT_EQ(decode_text("\xFF\xFE" "a\0b\0c\0"s, 2).error().message(), "import:tooLarge");
}

}  // namespace
}  // namespace velnor::import
