/*
 * Converts names and text between raw bytes, code points and UTF-8. Both repair of broken UTF-8
 * and conversion from UTF-16 build their output through append_utf8, one code point at a time.
 */
#include "files/utf8.hpp"

#include <cstdint>

namespace velnor::files {

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  // The decoder sets `cp` and returns how many bytes it consumed, which moves `i` on.
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    i += utf8_lossy_at(bytes, i, cp);
    out.push_back(cp);
  }
  return out;
}

// Stores six bits in each continuation byte: U+20AC becomes E2 82 AC. Surrogates are not filtered
// here, so callers replace them first.
void append_utf8(std::string& out, char32_t cp) {
  const auto v = static_cast<std::uint32_t>(cp);
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (const char32_t cp : decode_utf8_lossy(bytes)) append_utf8(out, cp);
  return out;
}

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit needs at most three bytes of UTF-8 and a four-byte pair needs four, so half as
  // much again is enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (static_cast<std::uint32_t>(a) << 8) | b : (static_cast<std::uint32_t>(b) << 8) | a;
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u));
  }
  return out;
}

}  // namespace velnor::files
