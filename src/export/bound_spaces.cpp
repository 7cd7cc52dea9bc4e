#include "export/bound_spaces.hpp"

#include <unicode/uchar.h>

#include <string>

#include "error/ascii.hpp"
#include "error/utf8.hpp"
#include "export/common.hpp"

namespace velnor::exports {
namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kNarrowNoBreakSpace = "\u202F";

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// A closing quotation mark of English text: ” always; ’, ' and " only when no letter or
// digit follows (otherwise they open a word, as in ’tis, or a quotation).
bool closes_quotation(char32_t mark, char32_t next) {
  if (mark == U'\u201D') return true;
  return one_of(mark, U"\u2019'\"") && !(next != 0 && u_isalnum(static_cast<UChar32>(next)));
}

struct Point {
  std::size_t at;  // byte offset in the whole text
  char32_t c;
};

}  // namespace

SpaceRules space_rules(std::string_view language) {
  if (is_french(language)) return SpaceRules::French;
  const std::string tag = ascii_lower(package_language(language));
  return tag == "en" || tag.rfind("en-", 0) == 0 ? SpaceRules::English : SpaceRules::None;
}

std::vector<Run> bind_spaces(const std::vector<Run>& runs, SpaceRules rules) {
  if (rules == SpaceRules::None) return runs;
  std::string all;
  for (const Run& r : runs) all += r.text;
  std::vector<Point> points;
  for (std::size_t at = 0; at < all.size();) {
    char32_t c = 0;
    std::size_t len = utf8_lossy_at(all, at, c);
    points.push_back({at, c});
    at += len;
  }
  // By the byte offset of a space: the space it becomes, or none when it stays free.
  std::vector<std::string_view> bound(all.size());
  auto at_or_none = [&](std::size_t i) { return i < points.size() ? points[i].c : char32_t{0}; };
  for (std::size_t i = 0; i < points.size();) {
    if (points[i].c != U' ') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && points[end].c == U' ') ++end;
    char32_t before = i > 0 ? points[i - 1].c : 0;
    char32_t after = at_or_none(end);
    std::string_view bind;
    if (rules == SpaceRules::French) {
      // A dialogue line's dash opens the paragraph or one of its lines.
      bool opening_dash = one_of(before, U"\u2014\u2013") && (i == 1 || points[i - 2].c == U'\n');
      if (one_of(before, U"\u00AB\u2039") || one_of(after, U"\u00BB\u203A;!?")) {
        bind = kNarrowNoBreakSpace;
      } else if (after == U':' || opening_dash) {
        bind = kNoBreakSpace;
      }
    } else if (after != 0 && closes_quotation(after, at_or_none(end + 1))) {
      bind = kNoBreakSpace;
    }
    for (std::size_t k = i; !bind.empty() && k < end; ++k) bound[points[k].at] = bind;
    i = end;
  }
  std::vector<Run> out;
  out.reserve(runs.size());
  std::size_t base = 0;
  for (const Run& r : runs) {
    Run copy{std::string(), r.italic, r.bold};
    copy.text.reserve(r.text.size());
    for (std::size_t k = 0; k < r.text.size(); ++k) {
      if (!bound[base + k].empty()) {
        copy.text += bound[base + k];
      } else {
        copy.text += r.text[k];
      }
    }
    base += r.text.size();
    out.push_back(std::move(copy));
  }
  return out;
}

ExportModel with_bound_spaces(const ExportModel& model) {
  ExportModel out = model;
  SpaceRules rules = space_rules(model.language);
  if (rules == SpaceRules::None) return out;
  for (Block& block : out.content) {
    if (auto* p = std::get_if<Paragraph>(&block)) p->runs = bind_spaces(p->runs, rules);
    if (auto* d = std::get_if<Dialogue>(&block)) d->runs = bind_spaces(d->runs, rules);
  }
  return out;
}

}  // namespace velnor::exports
