/*
 * Trims, cuts and filters UTF-8 text by code point while working on byte offsets. Trimming and
 * cutting decode lossily and return views into the caller's text, which must outlive them;
 * filtering builds a new string and copies undecodable bytes across.
 */
#include "identity/unicode_text.hpp"

#include "error/utf8.hpp"

namespace velnor {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// For "  a b " the first loop stops at 2; the second sets `end` to 3 after "a", leaves it there
// over the inner space, and sets it to 5 after "b", so three bytes remain. Text that is all space
// leaves `end` equal to `start` and gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_lossy_at(text, start, cp);
    if (!is_unicode_space(cp)) break;
    start += len;
  }
  // Walk forward, remembering where the last non-space code point ended.
  std::size_t end = start;
  std::size_t i = start;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_lossy_at(text, i, cp);
    i += len;
    if (!is_unicode_space(cp)) end = i;
  }
  return text.substr(start, end - start);
}

// Stops only between decoded units, so a two-byte character counts once and is not split; a count
// beyond the text gives all of it.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t cp = 0;
    i += utf8_lossy_at(text, i, cp);
  }
  return text.substr(0, i);
}

namespace {

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};

// General category Cf, Unicode 15.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool is_control_or_format(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  for (const Range& range : kFormat) {
    // This early exit relies on kFormat being in ascending order: a range added out of place would
    // be missed. U+200D passes the ranges below it and is found in 200B to 200F.
    if (cp < range.first) return false;
    if (cp <= range.last) return true;
  }
  return false;
}

std::string without_control_or_format(std::string_view text) {
  std::string kept;
  // Characters are only dropped, so the result never outgrows the input.
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = utf8_sequence_at(text, i, cp);
    // A length of zero means no valid sequence starts here; one byte is kept and decoding resumes
    // at the next.
    if (len == 0) {
      kept.push_back(text[i]);
      ++i;
      continue;
    }
    if (!is_control_or_format(cp)) kept.append(text.substr(i, len));
    i += len;
  }
  return kept;
}

}  // namespace velnor
