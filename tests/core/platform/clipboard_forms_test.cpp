/*
 * Checks how the target names found on a clipboard become the types offered to the page, which
 * target is then read for a type, and how HTML bytes in several encodings become UTF-8 text. The
 * functions are called with plain values, so no clipboard is needed.
 */
#include <gtest/gtest.h>

#include "platform/clipboard_forms.hpp"

namespace velnor::platform {
namespace {

TEST(ClipboardForms, TypesOfferedByWhatProgramsPutOnTheClipboard) {
  struct Case {
    const char* who;
    std::vector<std::string> targets;
    std::vector<std::string> types;
  };
  // Several spellings of plain text give a single text/plain, and image/jpg is offered as
  // image/jpeg. The comparison includes the order of the types.
  const Case cases[] = {
      {"a word processor", {"TARGETS", "text/html", "text/plain;charset=utf-8", "UTF8_STRING", "application/rtf"}, {"text/html", "text/plain"}},
      {"xclip's default", {"TARGETS", "UTF8_STRING"}, {"text/plain"}},
      {"an old terminal", {"TARGETS", "STRING"}, {"text/plain"}},
      {"a screenshot", {"TARGETS", "image/png"}, {"image/png"}},
      {"an image viewer", {"TARGETS", "image/jpg"}, {"image/jpeg"}},
      {"a browser's picture", {"text/html", "image/png", "image/jpeg", "image/bmp"}, {"text/html", "image/png", "image/jpeg"}},
      {"only things the page never takes", {"TARGETS", "image/bmp", "application/x-color"}, {}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(offered_types(c.targets), c.types) << c.who;
}

TEST(ClipboardForms, TargetsReadForAType) {
  EXPECT_EQ(target_for("text/html", {"UTF8_STRING", "text/html"}), "text/html");
  EXPECT_EQ(target_for("image/png", {"image/png"}), "image/png");
  // The answer is the name the clipboard's owner used, not the one the page asked for; when both
  // spellings are present, the exact one wins.
  EXPECT_EQ(target_for("image/jpeg", {"image/jpg"}), "image/jpg");
  EXPECT_EQ(target_for("image/jpeg", {"image/jpeg", "image/jpg"}), "image/jpeg");
  EXPECT_EQ(target_for("image/png", {"image/jpeg"}), std::nullopt);
  // offered_types() does turn UTF8_STRING into text/plain, but this lookup gives no target for it.
  EXPECT_EQ(target_for("text/plain", {"UTF8_STRING"}), std::nullopt);
  EXPECT_EQ(target_for("text/html", {}), std::nullopt);
}

TEST(ClipboardForms, HtmlComesAsUtf8Text) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // The s suffix keeps the NUL bytes, at which a plain literal would be cut. In the big-endian
  // row, D83D DE00 is a surrogate pair for one character, four bytes in UTF-8. A lone E9 becomes
  // the replacement character EF BF BD.
  const Case cases[] = {
      {"UTF-8", "<p>Été</p>", "<p>Été</p>"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<p>a</p>", "<p>a</p>"},
      {"UTF-16 little-endian with its mark", "\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0\0\0"s, "<p>é</p>"},
      {"UTF-16 big-endian with its mark", "\xFE\xFF\0<\0p\0>\xD8\x3D\xDE\x00"s, "<p>\xF0\x9F\x98\x80"},
      {"a NUL at the end", "<p>a</p>\0"s, "<p>a</p>"},
      {"a byte that is not UTF-8", "<p>caf\xE9</p>", "<p>caf\xEF\xBF\xBD</p>"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_as_utf8(c.bytes), c.text) << c.what;
}

}  // namespace
}  // namespace velnor::platform
