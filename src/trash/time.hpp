// The trash's one time form: "YYYY-MM-DDTHH:MM:SSZ" in UTC, from and to whole seconds
// since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::trash::time {

struct Civil {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 of a proleptic Gregorian date; days past a month's end run on
// into the next month.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
Civil civil_from_days(std::int64_t days);

// Twenty characters, every field zero-padded (the year to at least four digits).
std::string format(std::uint64_t secs);

// Exactly the twenty-character form with fields in range and a date from 1970 on;
// anything else is nothing.
std::optional<std::uint64_t> parse(std::string_view text);

}  // namespace velnor::trash::time
