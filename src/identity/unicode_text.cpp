#include "identity/unicode_text.hpp"

#include "error/utf8.hpp"

namespace velnor {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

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

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t cp = 0;
    i += utf8_lossy_at(text, i, cp);
  }
  return text.substr(0, i);
}

}  // namespace velnor
