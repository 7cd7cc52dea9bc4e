/*
 * Converts between whole seconds since the Unix epoch and the trash's UTC text, by integer
 * arithmetic alone. Formatting splits the seconds into a day number and a remainder and turns the
 * day number into a date. Parsing checks the shape, reads the fields, checks their ranges and goes
 * back through the inverse day computation. Nothing is kept between calls.
 */
#include "trash/time.hpp"

#include <cstdio>

namespace velnor::trash::time {

namespace {
constexpr std::uint64_t kDay = 86'400;
}  // namespace

// The era-based computation: years begin in March, so the leap day ends the year, and
// 400-year eras hold 146,097 days.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so negative years are shifted to get the floor: -1 gives -400
  // / 400 = -1, and yoe is 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::int64_t>(y - era * 400);                    // [0, 399]
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;                    // [0, 11]
  // The first term counts the days before month mp: April (mp 1) gives 155 / 5 = 31, the length of
  // March.
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // [0, 146096]
  // 719,468 is the day number of 1970-01-01 counted from 0000-03-01, so the epoch itself gives 0.
  return era * 146'097 + doe - 719'468;
}

Civil civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // Leap days are taken out before dividing by 365. Day 1460, a 29 February, gives 1459 / 365 = 3;
  // undivided corrections aside, 1460 / 365 would name the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Civil{year, month, day};
}

std::string format(std::uint64_t secs) {
  const Civil date = civil_from_days(static_cast<std::int64_t>(secs / kDay));
  const std::uint64_t in_day = secs % kDay;
  // The largest secs gives a twelve-digit year, 28 characters in all, which still fits.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                static_cast<unsigned>(in_day % 60));
  return buf;
}

namespace {

// The caller must have checked that the range lies inside text. Signs and spaces are refused like
// any other non-digit.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The day is not held against its month: 2023-02-30 passes and becomes 2 March.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour >= 24 || *minute >= 60 ||
      *second >= 60) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  // Must precede the cast: 1969-12-31 gives -1, which would wrap to a huge unsigned number.
  if (days < 0) return std::nullopt;
  return static_cast<std::uint64_t>(days) * kDay + *hour * 3600ull + *minute * 60ull + *second;
}

}  // namespace velnor::trash::time
