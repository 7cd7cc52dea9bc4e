/*
 * Checks the small tools the other layers build on: error messages, Result and Status, hex,
 * quoting, ASCII case folding and UTF-8 decoding. Each test feeds fixed inputs to one of them and
 * compares exact output, so a change of wording or of an escape shows up here. The inputs lean
 * towards the edges: bytes that are not UTF-8, control characters, and the neighbours of the
 * letters.
 */
#include <gtest/gtest.h>

#include "error/ascii.hpp"
#include "error/error.hpp"
#include "error/hex.hpp"
#include "error/quote.hpp"
#include "error/utf8.hpp"

namespace velnor {
namespace {

struct MessageCase {
  Error error;
  const char* text;
};

TEST(ErrorMessage, EveryVariantHasItsFixedForm) {
  // Most kinds put a fixed prefix before the detail. too_new and unknown_book build a whole
  // sentence around their fields, and import gives a bare code without a space after the colon.
  const MessageCase cases[] = {
      {Error::io("No such file or directory"), "disk: No such file or directory"},
      {Error::zip("bad local header"), "archive: bad local header"},
      {Error::json("unexpected end of input"), "manifest: unexpected end of input"},
      {Error::not_a_book("no mimetype"), "not a Velnor book: no mimetype"},
      {Error::too_new(2, 1), "this book uses format 2, this Velnor knows up to 1"},
      {Error::unknown_book("abc"), "no book abc in the library"},
      {Error::carry_failed("entry x"), "archive: the other entries could not be kept: entry x"},
      {Error::bad_request("message too short"), "bad request: message too short"},
      {Error::export_failed("the layout stopped: x"), "export: the layout stopped: x"},
      {Error::capture("no window"), "capture: no window"},
      {Error::import(ImportRefusal::Encrypted), "import:encrypted"},
      {Error::import(ImportRefusal::TooLarge), "import:tooLarge"},
      {Error::import(ImportRefusal::LegacyDoc), "import:legacyDoc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ErrorMessage, IoFromSystemCodeCarriesTheSystemText) {
  auto e = Error::io_errno(ENOENT);
  EXPECT_EQ(e.kind(), Error::Kind::Io);
  // The expected text is taken from the system as well, because its wording differs between
  // platforms.
  EXPECT_EQ(e.message(), "disk: " + std::generic_category().message(ENOENT));
}

TEST(ErrorMessage, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(Error::too_new(2, 1).debug(), "TooNew { found: 2, known: 1 }");
  EXPECT_EQ(Error::unknown_book("abc").debug(), "UnknownBook(abc)");
  EXPECT_EQ(Error::import(ImportRefusal::Pdf).debug(), "Import(pdf)");
}

TEST(Result, CarriesValueOrError) {
  // A Result is made implicitly from a value or from an Error, so a function can return either one
  // directly.
  Result<int> good = 4;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  Result<int> bad = Error::bad_request("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "bad request: x");
  // A Status made without arguments means success.
  Status fine;
  EXPECT_TRUE(fine.ok());
}

TEST(LowerHex, TwoLowercaseDigitsPerByte) {
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // string.
  EXPECT_EQ(lower_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(lower_hex(""), "");
}

TEST(Quoted, EscapesWhatCouldForgeAMessage) {
  EXPECT_EQ(quoted("plain"), "\"plain\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted("line\nnext\t\x01"), "\"line\\nnext\\t\\u{1}\"");
  EXPECT_EQ(quoted("été"), "\"été\"");
  // C2 85 is valid UTF-8 for the control character U+0085, so it is escaped as one code point and
  // not as two bytes.
  EXPECT_EQ(quoted("c1\xc2\x85"), "\"c1\\u{85}\"");
  // Bytes that are not UTF-8 are shown one by one as \x and two digits, here a stray FF and a lead
  // byte with nothing after it.
  EXPECT_EQ(quoted("bad\xff\xc3"), "\"bad\\xff\\xc3\"");
  // U+202E turns the direction of the text after it, so printed raw it could make a message read
  // differently.
  EXPECT_EQ(quoted("rtl\xe2\x80\xae"), "\"rtl\\u{202e}\"");
}

// Every layer reads names through this decoder, so its edges are checked once here.
// Only A–Z fold: the bytes of a UTF-8 name (É is C3 89, and 0xC3 is 'Ã' in Latin-1)
// and the neighbours of the letters ('@', '[', '`', '{') stay as they are.
TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(ascii_lower("Bearer X-Velnor-Id"), "bearer x-velnor-id");
  EXPECT_EQ(ascii_lower("\xc3\x89T\xc3\xa9 @[`{"), "\xc3\x89t\xc3\xa9 @[`{");
  EXPECT_TRUE(same_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(same_ascii_case("\xc3\x89", "\xc3\xa9")) << "É and é are not ASCII letters";
  // '@' is 0x40 and '`' is 0x60, the same 0x20 apart as 'A' and 'a', so a fold that merely ignored
  // that bit would call them equal.
  EXPECT_FALSE(same_ascii_case("@", "`"));
  EXPECT_FALSE(same_ascii_case("host", "hosts"));
}

TEST(Utf8Decoder, AcceptsOnlyShortestFormsOfScalarValues) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;  // of the sequence at 0; 0 when it is not UTF-8
    // C0 AF carries the bits of 0x2F, a slash that has a one-byte form, so the longer form is
    // refused. "\xc3" "a" is split because the hex escape would otherwise take in the a.
    char32_t cp;
  } cases[] = {
      {"ASCII", "a", 1, U'a'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"two bytes", "\xc3\xa9", 2, U'\u00e9'},
      {"three bytes", "\xe2\x80\xae", 3, U'\u202e'},
      {"the replacement character itself", "\xef\xbf\xbd", 3, U'\ufffd'},
      {"four bytes, the last scalar", "\xf4\x8f\xbf\xbf", 4, U'\U0010ffff'},
      {"overlong slash", "\xc0\xaf", 0, 0},
      {"overlong three bytes", "\xe0\x80\xaf", 0, 0},
      {"surrogate", "\xed\xa0\x80", 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"lead byte F5", "\xf5\x80\x80\x80", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"cut sequence", "\xe2\x80", 0, 0},
      {"lead then ASCII", "\xc3" "a", 0, 0},
      {"FF", "\xff", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char32_t cp = U'?';
    const std::size_t length = utf8_sequence_at(c.bytes, 0, cp);
    EXPECT_EQ(length, c.length);
    if (length != 0) {
      EXPECT_EQ(cp, c.cp);
    }
    // Each case holds a single sequence, so the string is valid exactly when that sequence covers
    // it to the end.
    EXPECT_EQ(valid_utf8(c.bytes), length == c.bytes.size());
    char32_t lossy = 0;
    // The lossy reader steps over one byte and gives U+FFFD where decoding fails, so a loop over
    // the text always moves on. A real U+FFFD has length 3, which tells the two apart.
    EXPECT_EQ(utf8_lossy_at(c.bytes, 0, lossy), length == 0 ? 1u : length);
    EXPECT_EQ(lossy, length == 0 ? U'\ufffd' : c.cp);
  }
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("caf\xc3\xa9 \xe2\x80\x94 ok"));
  // The dash loses its last byte, so valid text before it does not make the string valid.
  EXPECT_FALSE(valid_utf8("caf\xc3\xa9 \xe2\x80"));
}

}  // namespace
}  // namespace velnor
