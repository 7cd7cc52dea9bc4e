// Bytes as lowercase hexadecimal: ids, the install id, the assistant token, EPUB identifiers.
#pragma once

#include <string>
#include <string_view>

namespace velnor {

// Two lowercase hex digits per byte, in order; empty input gives empty text.
std::string lower_hex(std::string_view bytes);

// The value of one hexadecimal digit, either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace velnor
