/*
 * Decodes strictly in one function, on which both the lossy walk and the validity check are built;
 * its 0 means refusal, leaves `cp` untouched and must not be used as a step.
 */
#include "error/utf8.hpp"

#include <cstdint>

namespace velnor {

std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t len = 0;
  std::uint32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    len = 2, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which would otherwise read past the end.
  if (at + len > text.size()) return 0;
  // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, and the value goes 0x2, 0x82,
  // 0x20AC.
  std::uint32_t value = lead & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = static_cast<char32_t>(value);
  return len;
}

std::size_t utf8_lossy_at(std::string_view text, std::size_t at, char32_t& cp) {
  const std::size_t len = utf8_sequence_at(text, at, cp);
  if (len != 0) return len;
  cp = U'\uFFFD';
  return 1;
}

bool valid_utf8(std::string_view bytes) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence_at(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace velnor
