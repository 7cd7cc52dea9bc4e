/*
 * Turns manuscript bytes into UTF-8 with LF line ends, within a size limit. decode_text picks the
 * encoding, by mark first and by validity second, and for text without a UTF-16 mark works out the
 * final length before building it. The length helpers must agree with the decoder and with
 * normalise_line_ends, or texts near the limit would be wrongly refused.
 */
#include "import/decode.hpp"

#include <array>
#include <cstdint>

#include "files/utf8.hpp"

namespace velnor::import {
namespace {

// windows-1252 bytes 80 to 9F; the five unassigned bytes map to their C1 control.
constexpr std::array<char16_t, 32> kHigh = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

}  // namespace

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    // Plain char may be signed; without the cast a byte such as 0x93 could be negative and pass as
    // ASCII. Byte 0x80 takes entry 0, U+20AC, which is three bytes in UTF-8.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out.push_back(ch);
    else if (b < 0xA0) files::append_utf8(out, kHigh[b - 0x80]);
    else files::append_utf8(out, b);
  }
  return out;
}

void normalise_line_ends(std::string& text) {
  // `to` never runs ahead of `i`, so writing in place overwrites only characters already read.
  // "a\r\nb\rc" shrinks from six bytes to five.
  std::size_t to = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      text[to++] = text[i];
      continue;
    }
    text[to++] = '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  text.resize(to);
}

namespace {

std::size_t crlf_pairs(std::string_view bytes) {
  std::size_t n = 0;
  // Moving on by two steps over the whole pair; in CR CR LF only the last two bytes count.
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

// The UTF-8 length of a windows-1252 decoding, to refuse a text before building it.
std::size_t windows_1252_length(std::string_view bytes) {
  std::size_t n = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) n += 1;
    else if (b >= 0xA0 || kHigh[b - 0x80] < 0x800) n += 2;
    else n += 3;
  }
  return n;
}

}  // namespace

Result<std::string> decode_text(std::string_view bytes, std::size_t max_text) {
  const auto too_large = [] { return Error::import(ImportRefusal::TooLarge); };
  std::string text;
  const bool le = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                  static_cast<unsigned char>(bytes[1]) == 0xFE;
  const bool be = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                  static_cast<unsigned char>(bytes[1]) == 0xFF;
  // The UTF-16 marks must be tested before the NUL check, since ASCII characters in UTF-16 each
  // contain a NUL byte.
  if (le || be) {
    text = decode_utf16(bytes.substr(2), be);
  } else {
    if (bytes.find('\0') != std::string_view::npos) return Error::import(ImportRefusal::Unsupported);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // A CR LF pair keeps its two bytes through either decoding, and becomes one LF.
    const std::size_t pairs = crlf_pairs(bytes);
    // One invalid sequence anywhere sends the whole text through windows-1252.
    if (files::valid_utf8(bytes)) {
      // A pair loses one byte and a lone CR none, so this is the exact final length: "a\r\nb" is 4
      // bytes with 1 pair and ends as 3.
      if (bytes.size() - pairs > max_text) return too_large();
      text = std::string(bytes);
    } else {
      if (windows_1252_length(bytes) - pairs > max_text) return too_large();
      text = decode_windows_1252(bytes);
    }
  }
  normalise_line_ends(text);
  // UTF-16 text had no check beforehand, so this is where its limit is applied.
  if (text.size() > max_text) return too_large();
  return text;
}

}  // namespace velnor::import
