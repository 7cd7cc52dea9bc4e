/*
 * Turns the second and counter of an opening copy into a file name and back, and decides from a
 * list of names which copies go. Parsing is the gate for everything else: a name it refuses
 * neither raises the counter of a new copy nor becomes a victim of the rotation.
 */
#include "backups/rotation.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace velnor::backups {
namespace {

constexpr std::string_view kExtension = ".velnor";

// Digits only, within the range of T.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, so the value cannot pass the maximum of T: for 32 bits, 429496729
    // still takes a 5 as its next digit but refuses a 6.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

}  // namespace

std::string copy_file_name(CopyName name) {
  std::string out = std::to_string(name.secs);
  if (name.counter != 1) out += "-" + std::to_string(name.counter);
  out += kExtension;
  return out;
}

std::optional<CopyName> parse_copy_name(std::string_view file_name) {
  if (file_name.size() <= kExtension.size() || !file_name.ends_with(kExtension)) return std::nullopt;
  const std::string_view stem = file_name.substr(0, file_name.size() - kExtension.size());
  const auto dash = stem.find('-');
  if (dash == std::string_view::npos) {
    auto secs = parse_decimal<std::uint64_t>(stem);
    if (!secs) return std::nullopt;
    return CopyName{*secs, 1};
  }
  auto secs = parse_decimal<std::uint64_t>(stem.substr(0, dash));
  // All that follows the first dash must be digits, so "5-2-3.velnor" is refused.
  auto counter = parse_decimal<std::uint32_t>(stem.substr(dash + 1));
  if (!secs || !counter) return std::nullopt;
  return CopyName{*secs, *counter};
}

std::uint32_t next_counter(const std::vector<std::string>& file_names, std::uint64_t secs) {
  // Stays 0 when no copy has this second, so the first one gets counter 1 and a name without
  // suffix. Gaps are not filled: "100.velnor" and "100-3.velnor" lead to 4.
  std::uint32_t highest = 0;
  for (const auto& name : file_names) {
    auto parsed = parse_copy_name(name);
    if (parsed && parsed->secs == secs) highest = std::max(highest, parsed->counter);
  }
  // One more would wrap to 0 and sort as the oldest of its second.
  if (highest == std::numeric_limits<std::uint32_t>::max()) return highest;
  return highest + 1;
}

std::vector<std::string> rotation_victims(const std::vector<std::string>& file_names,
                                          std::uint64_t now) {
  struct Copy {
    CopyName name;
    const std::string* file;
  };
  std::vector<Copy> copies;
  for (const auto& file : file_names) {
    if (auto parsed = parse_copy_name(file)) copies.push_back({*parsed, &file});
  }
  std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.name.secs, a.name.counter) > std::tie(b.name.secs, b.name.counter);
  });
  std::vector<std::string> victims;
  for (std::size_t i = kAlwaysKept; i < copies.size(); ++i) {
    const std::uint64_t secs = copies[i].name.secs;
    // The list runs from newest to oldest, so a copy sharing its day with the one before it is not
    // that day's newest. The tenth copy counts here too: an eleventh from the same day goes.
    const bool same_day = secs / kDay == copies[i - 1].name.secs / kDay;
    // A copy dated after `now`, as when the clock was set back, gets age 0; the plain subtraction
    // would wrap and make it look expired.
    const std::uint64_t age = now > secs ? now - secs : 0;
    if (same_day || age >= kMaxAge) victims.push_back(*copies[i].file);
  }
  return victims;
}

}  // namespace velnor::backups
