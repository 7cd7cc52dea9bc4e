#include "error/quote.hpp"

#include <cstdint>
#include <cstdio>

#include "error/utf8.hpp"

namespace velnor {

namespace {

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
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_at(text, i, cp);
    if (len == 0) {  // a byte that is not UTF-8
      append_escape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      // Only one byte is skipped, so decoding starts afresh at the next: E2 41 gives \xe2 and then
      // A.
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
          append_escape(out, "\\u{%x}", static_cast<unsigned>(cp));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace velnor
