#include <gtest/gtest.h>

#include "error/error.hpp"
#include "error/hex.hpp"
#include "error/quote.hpp"

namespace velnor {
namespace {

struct MessageCase {
  Error error;
  const char* text;
};

TEST(ErrorMessage, EveryVariantHasItsFixedForm) {
  const MessageCase cases[] = {
      {Error::io("No such file or directory"), "disk: No such file or directory"},
      {Error::zip("bad local header"), "archive: bad local header"},
      {Error::json("unexpected end of input"), "manifest: unexpected end of input"},
      {Error::not_a_book("no mimetype"), "not an Velnor book: no mimetype"},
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
  EXPECT_EQ(e.message(), "disk: " + std::generic_category().message(ENOENT));
}

TEST(ErrorMessage, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(Error::too_new(2, 1).debug(), "TooNew { found: 2, known: 1 }");
  EXPECT_EQ(Error::unknown_book("abc").debug(), "UnknownBook(abc)");
  EXPECT_EQ(Error::import(ImportRefusal::Pdf).debug(), "Import(pdf)");
}

TEST(Result, CarriesValueOrError) {
  Result<int> good = 4;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  Result<int> bad = Error::bad_request("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "bad request: x");
  Status fine;
  EXPECT_TRUE(fine.ok());
}

TEST(LowerHex, TwoLowercaseDigitsPerByte) {
  EXPECT_EQ(lower_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(lower_hex(""), "");
}

TEST(Quoted, EscapesWhatCouldForgeAMessage) {
  EXPECT_EQ(quoted("plain"), "\"plain\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted("line\nnext\t\x01"), "\"line\\nnext\\t\\u{1}\"");
  EXPECT_EQ(quoted("été"), "\"été\"");
  EXPECT_EQ(quoted("c1\xc2\x85"), "\"c1\\u{85}\"");
  EXPECT_EQ(quoted("bad\xff\xc3"), "\"bad\\xff\\xc3\"");
  EXPECT_EQ(quoted("rtl\xe2\x80\xae"), "\"rtl\\u{202e}\"");
}

}  // namespace
}  // namespace velnor
