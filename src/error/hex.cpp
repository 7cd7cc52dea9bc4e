/*
 * Spells each byte high half first, so 0xAF gives af.
 */
#include "error/hex.hpp"

namespace velnor {

std::string lower_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Made unsigned first: a negative char would index outside digits.
    const auto byte = static_cast<unsigned char>(ch);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

}  // namespace velnor
