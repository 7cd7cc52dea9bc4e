/*
 * Orders version texts and reads the version out of a signature's trusted comment.
 * is_newer_version parses both sides into numeric core parts and pre-release identifiers, compares
 * the cores first and turns to the identifiers only on a tie. Malformed text raises no error,
 * since a part without leading digits counts as 0.
 */
#include "update/version.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velnor::update {

namespace {

struct Parsed {
  std::vector<std::uint64_t> core;
  std::vector<std::string> pre;
};

// Returns at least one piece, an empty one for empty text, so parse can read pieces[0] without a
// check.
std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(at, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The integer of a piece's leading decimal digits, 0 when it starts with none.
std::uint64_t leading_number(std::string_view piece) {
  std::uint64_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool all_digits(const std::string& piece) {
  return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "v1.4.0-beta.2+7" gives the core 1, 4, 0 and the identifiers "beta" and "2".
Parsed parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Build metadata is cut before the split at '-', so a hyphen inside it cannot pass for the start
  // of a pre-release.
  text = text.substr(0, text.find('+'));
  auto pieces = split(text, '-');
  Parsed p;
  for (const auto& piece : split(pieces[0], '.')) p.core.push_back(leading_number(piece));
  if (pieces.size() > 1 && !pieces[1].empty()) p.pre = split(pieces[1], '.');
  return p;
}

// <0, 0, >0 as a is older than, equal to or newer than b.
int compare_identifiers(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numbers of any length: shorter is smaller once leading zeros are dropped.
    auto strip = [](const std::string& s) {
      std::size_t i = s.find_first_not_of('0');
      return i == std::string::npos ? std::string("0") : s.substr(i);
    };
    // Compared as text, so no length can overflow: "10" beats "9" by being longer, and "007"
    // equals "7".
    std::string x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
  }
  // A numeric identifier ranks below one with other characters, so "1" is older than "beta".
  if (na != nb) return na ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool is_newer_version(std::string_view a_text, std::string_view b_text) {
  Parsed a = parse(a_text), b = parse(b_text);
  std::size_t n = std::max(a.core.size(), b.core.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, which makes "1.2" equal to "1.2.0".
    std::uint64_t x = i < a.core.size() ? a.core[i] : 0;
    std::uint64_t y = i < b.core.size() ? b.core[i] : 0;
    if (x != y) return x > y;
  }
  // With equal cores, a final release is newer than its pre-release, and two final ones are equal,
  // which is not newer.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() && !b.pre.empty();
  std::size_t m = std::max(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < m; ++i) {
    // The side that runs out first is older: "beta" comes before "beta.1".
    if (i >= a.pre.size()) return false;
    if (i >= b.pre.size()) return true;
    int c = compare_identifiers(a.pre[i], b.pre[i]);
    if (c != 0) return c > 0;
  }
  return false;
}

// Fields are separated by spaces or tabs: "file:x version:1.3.0" gives "1.3.0". A "version:" with
// nothing after it is passed over.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const std::size_t end = std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(at, end - at);
    if (field.starts_with(kField) && field.size() > kField.size()) {
      // Two versions leave it open which one was meant, so the comment counts as naming none, even
      // if both are the same.
      if (found) return std::nullopt;
      found.emplace(field.substr(kField.size()));
    }
    at = end + 1;
  }
  return found;
}

}  // namespace velnor::update
