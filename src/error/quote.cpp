#include "error/quote.hpp"

#include <cstdint>
#include <cstdio>

namespace velnor {

namespace {

// Length of the valid UTF-8 sequence starting at text[i] and its code point, or 0.
std::size_t utf8_at(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2, cp = b0 & 0x1fu, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, cp = b0 & 0x0fu, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3fu);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

bool printable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7f) return false;            // C0 and DEL
  if (cp >= 0x80 && cp < 0xa0) return false;            // C1
  if (cp == 0x2028 || cp == 0x2029) return false;       // line and paragraph separators
  if (cp >= 0x200b && cp <= 0x200f) return false;       // zero-width and direction marks
  if (cp >= 0x202a && cp <= 0x202e) return false;       // embeddings and overrides
  if (cp >= 0x2066 && cp <= 0x2069) return false;       // isolates
  if (cp == 0xfeff) return false;
  return true;
}

void append_escape(std::string& out, const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_at(text, i, cp);
    if (len == 0) {  // a byte that is not UTF-8
      append_escape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (printable(cp)) {
          out.append(text.substr(i, len));
        } else {
          append_escape(out, "\\u{%x}", cp);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace velnor
