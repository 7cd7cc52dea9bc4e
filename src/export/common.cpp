/*
 * Text rules that the package writers apply before a string reaches XML. A model field passes
 * through trimming, language or case handling first and is escaped last, because the entities that
 * escaping adds must not be altered afterwards. The language check splits a tag at its hyphens and
 * walks the pieces in a fixed order with one index. The functions share no state, and the clock is
 * read in one place, apart from the date arithmetic, so a given time always yields the same text.
 */
#include "export/common.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "error/ascii.hpp"
#include "error/utf8.hpp"
#include "files/utf8.hpp"
#include "identity/unicode_text.hpp"

namespace velnor::exports {
namespace {

// Puts the separator where the number of digits still to come is a multiple of three: 1234567 has
// seven digits, so it goes before index 1 and index 4, giving 1,234,567. The test on i keeps a
// six-digit number from starting with a separator.
std::string grouped(std::uint64_t n, std::string_view separator) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool all_of(std::string_view s, bool (*test)(char)) {
  for (char c : s) {
    if (!test(c)) return false;
  }
  return true;
}
bool alnum(char c) { return alpha(c) || digit(c); }

// Keeps empty pieces, so a doubled, leading or trailing hyphen yields an empty subtag, which the
// checks in well_formed_tag then refuse. An empty tag gives one empty piece, so the result has at
// least one element. The views point into the caller's tag.
std::vector<std::string_view> subtags(std::string_view tag) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = tag.find('-', start);
    out.push_back(tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return out;
    start = dash + 1;
  }
}

// The syntax of a language tag (language, extlangs, script, region, variants,
// extensions, private use), case-insensitive; irregular legacy tags are not accepted.
bool well_formed_tag(std::string_view tag) {
  auto parts = subtags(tag);
  std::size_t i = 0;
  // Past the end this yields an empty view, whose size fails the length tests below, so optional
  // parts can be probed without a bounds check.
  auto at = [&](std::size_t k) { return k < parts.size() ? parts[k] : std::string_view(); };
  auto private_use = [&](std::size_t from) {
    // The x needs at least one subtag after it, and it takes everything up to the end of the tag.
    if (from + 1 >= parts.size()) return false;
    for (std::size_t k = from + 1; k < parts.size(); ++k) {
      if (parts[k].empty() || parts[k].size() > 8 || !all_of(parts[k], alnum)) return false;
    }
    return true;
  };
  if (at(0) == "x" || at(0) == "X") return private_use(0);
  std::string_view lang = at(0);
  if (lang.size() < 2 || lang.size() > 8 || !all_of(lang, alpha)) return false;
  i = 1;
  // Each optional part moves i only when it matches, so the order of these steps is the order the
  // tag must have. In zh-Hant-TW, Hant is too long for an extlang and is taken as the script, then
  // TW as the region.
  if (lang.size() <= 3) {
    for (int ext = 0; ext < 3 && at(i).size() == 3 && all_of(at(i), alpha); ++ext) ++i;
  }
  if (at(i).size() == 4 && all_of(at(i), alpha)) ++i;
  if ((at(i).size() == 2 && all_of(at(i), alpha)) || (at(i).size() == 3 && all_of(at(i), digit))) ++i;
  while (i < parts.size()) {
    std::string_view v = at(i);
    // A four-character variant must start with a digit, as 1996 does in de-1996; four letters
    // would be a script, which has its place earlier.
    bool variant = (v.size() >= 5 && v.size() <= 8 && all_of(v, alnum)) ||
                   (v.size() == 4 && digit(v[0]) && all_of(v, alnum));
    if (!variant) break;
    ++i;
  }
  while (i < parts.size()) {
    std::string_view s = at(i);
    if (s.size() != 1 || !alnum(s[0])) return false;
    if (s == "x" || s == "X") return private_use(i);
    std::size_t k = i + 1;
    while (k < parts.size() && parts[k].size() >= 2 && parts[k].size() <= 8 && all_of(parts[k], alnum)) ++k;
    // A single-character subtag with nothing valid behind it, as in en-a, makes the whole tag
    // malformed.
    if (k == i + 1) return false;
    i = k;
  }
  return i == parts.size();
}

}  // namespace

std::string_view trim(std::string_view text) { return trim_unicode_space(text); }

std::string words_line(const ExportModel& model) {
  bool french = is_french(model.language);
  // Divides as a double so that the halves survive until rounding: 1,249 words become 1,200 and
  // 1,250 become 1,300.
  double hundreds = std::round(static_cast<double>(model.words) / 100.0);
  std::uint64_t rounded = static_cast<std::uint64_t>(hundreds) * 100;
  if (french) return "Environ " + grouped(rounded, "\u00A0") + " mots";
  return "About " + grouped(rounded, ",") + " words";
}

// Works in one pass over decoded characters, so the entities it writes are not escaped again. Call
// it once per string: a second call would turn &amp; into &amp;amp;.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    std::size_t len = utf8_lossy_at(text, at, cp);
    switch (cp) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\'': out += "&apos;"; break;
      default:
        // This break leaves the switch, not the loop: the character is dropped and the index still
        // moves past it.
        if ((cp < 0x20 && cp != U'\t' && cp != U'\n' && cp != U'\r') || cp == 0xFFFE || cp == 0xFFFF) break;
        // The lossy decoder gives a length for broken input too, so a second decode has to agree
        // on that length before the bytes are copied as they stand.
        if (utf8_sequence_at(text, at, cp) == len) {
          out.append(text.substr(at, len));
        } else {
          files::append_utf8(out, 0xFFFD);  // a byte that is not UTF-8
        }
    }
    at += len;
  }
  return out;
}

std::string now_iso_at(std::int64_t seconds) {
  // Division truncates towards zero, so a negative count would give negative hours and minutes.
  if (seconds < 0) seconds = 0;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Days to civil date on 400-year eras (proleptic Gregorian).
  std::int64_t z = days + 719468;
  // Counts days from 1 March of year 0, so that the leap day falls at the end of a year. For day 0
  // of 1970, z is 719468, era 4 and doe 135080; yoe comes to 369, y to 1969 and doy to 306.
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from March as 0, and five of them in a row span 153 days. With doy 306, mp is 10, d
  // is 1 and m is 1.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the year that began the March before, so 1969 becomes
  // 1970 here.
  if (m <= 2) ++y;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return buf;
}

std::string now_iso() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return now_iso_at(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

bool is_french(std::string_view language) {
  std::string_view t = trim(language);
  // Guards the two index reads below against a blank or one-letter tag.
  if (t.size() < 2) return false;
  return ascii_lower(t[0]) == 'f' && ascii_lower(t[1]) == 'r';
}

std::string package_language(std::string_view language) {
  std::string tag(trim(language));
  for (char& c : tag) {
    // Must come before the syntax check, which splits at hyphens only: en_GB is accepted as en-GB.
    if (c == '_') c = '-';
  }
  if (tag.empty() || !well_formed_tag(tag)) return "en";
  return tag;
}

std::string upper_case(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result the same on every machine; under a Turkish locale, i would
  // become a dotted capital.
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string head_name(const ExportModel& model) {
  std::string_view surname = trim(model.surname);
  if (!surname.empty()) return std::string(surname);
  std::string_view author = trim(model.author);
  // The last word: after the last white space of the trimmed author.
  std::size_t at = 0;
  std::size_t word_start = 0;
  while (at < author.size()) {
    char32_t cp = 0;
    std::size_t len = utf8_lossy_at(author, at, cp);
    // Each white space moves the start forward, so the last one wins. The author is already
    // trimmed, so a word follows that space, and an author without spaces is returned whole.
    if (is_unicode_space(cp)) word_start = at + len;
    at += len;
  }
  return std::string(author.substr(word_start));
}

std::string joined_title(std::string_view label, std::string_view title) {
  if (label.empty()) return std::string(title);
  if (title.empty()) return std::string(label);
  return std::string(label) + " / " + std::string(title);
}

}  // namespace velnor::exports
