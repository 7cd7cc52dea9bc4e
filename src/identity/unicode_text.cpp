#include "identity/unicode_text.hpp"

namespace velnor {

std::size_t decode_utf8(std::string_view text, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  cp = U'\uFFFD';
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07u, min = 0x10000;
  } else {
    return 1;
  }
  if (text.size() < len) return 1;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0u) != 0x80u) return 1;
    value = (value << 6) | (b & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  cp = value;
  return len;
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(bytes.substr(i), cp);
    if (cp == U'\uFFFD' && !(len == 3 && bytes.compare(i, 3, "\xEF\xBF\xBD") == 0)) return false;
    i += len;
  }
  return true;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(text.substr(start), cp);
    if (!is_unicode_space(cp)) break;
    start += len;
  }
  // Walk forward, remembering where the last non-space code point ended.
  std::size_t end = start;
  std::size_t i = start;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(text.substr(i), cp);
    i += len;
    if (!is_unicode_space(cp)) end = i;
  }
  return text.substr(start, end - start);
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t cp = 0;
    i += decode_utf8(text.substr(i), cp);
  }
  return text.substr(0, i);
}

}  // namespace velnor
