#pragma once

#include <array>
#include <cstdint>

// The reference host's calendar breakdown, inline: what its date services
// (load_date_service, date_parts_service in calendar.h) do, for a caller that
// breaks dates down itself on the host's calendar (the column evaluation) and
// for the services, which are built on it. Day number 0 is 1960-01-01 in the
// proleptic Gregorian calendar; a fractional day number denotes the day of its
// floor.
namespace refhost {

// The range of years the conversions accept.
inline constexpr std::int32_t CALENDAR_YEAR_MIN = -32767;
inline constexpr std::int32_t CALENDAR_YEAR_MAX = 32767;

// The day number of a date of the proleptic Gregorian calendar, any year, from
// 1960-01-01 (Hinnant's days_from_civil, shifted): nothing is validated, so the
// month must be 1 to 12 and the day one of it. The one source of every epoch
// a host counts from (1970-01-01 for R and numpy, 2000-01-01 for PostgreSQL,
// the Julian day's), each derived where it is needed.
constexpr std::int64_t civil_day_number(std::int64_t year, std::int32_t month, std::int32_t day) noexcept {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 1960-01-01 lies 715815 days after 0000-03-01, the first day of era 0.
  return era * 146097 + day_of_era - 715815;
}
static_assert(civil_day_number(1960, 1, 1) == 0 && civil_day_number(1959, 12, 31) == -1);

// The first and last whole day numbers of the calendar's years.
inline constexpr std::int64_t CALENDAR_FIRST_DAY = civil_day_number(CALENDAR_YEAR_MIN, 1, 1);
inline constexpr std::int64_t CALENDAR_LAST_DAY = civil_day_number(CALENDAR_YEAR_MAX, 12, 31);

namespace calendar_detail {

// The breakdown after Neri and Schneider's civil-from-days ("Euclidean affine
// functions and their application to calendar algorithms", 2021). It counts on
// a calendar whose years begin on 1 March, so that the leap day is the last
// day of its year, and whose day 0 lies far enough back that every day of ours
// is a non-negative unsigned 32-bit number; the shift to that day and from the
// 1960 epoch is one constant. All of it is 32-bit arithmetic, exact on every
// day of the calendar (the static_assert below bounds the one intermediate
// that could wrap; the multiplications by 2939745 and 2141 are those the paper
// proves exact over the whole 32-bit range of their arguments). The year comes
// by arithmetic; the month and the day, which depend only on the day of the
// March-based year, come from a table.

// Whole 400-year cycles from the counting calendar's first year to year 0: its
// day 0 is 1 March of year -400 * CYCLES_BACK.
inline constexpr std::uint32_t CYCLES_BACK = 82;
inline constexpr std::int32_t FIRST_COUNTING_YEAR = -400 * static_cast<std::int32_t>(CYCLES_BACK);
static_assert(FIRST_COUNTING_YEAR < CALENDAR_YEAR_MIN, "every day of the calendar must count from 0 upwards");
inline constexpr std::uint32_t DAYS_PER_400_YEARS = 146097;
// 1 March of year 0 to 1 January 1960, plus the whole cycles before year 0.
inline constexpr std::uint32_t EPOCH_SHIFT =
    static_cast<std::uint32_t>(-civil_day_number(0, 3, 1)) + DAYS_PER_400_YEARS * CYCLES_BACK;
// 4 * n + 3 below must not wrap on the calendar's last day.
static_assert((static_cast<std::uint64_t>(CALENDAR_LAST_DAY) + EPOCH_SHIFT) * 4 + 3 < (std::uint64_t{1} << 32));

struct CountingDate {
  std::int32_t year;          // the civil year
  std::uint32_t day_of_year;  // 0 (1 March) to 365 (29 February)
};

// Requires CALENDAR_FIRST_DAY <= day_number <= CALENDAR_LAST_DAY.
constexpr CountingDate counting_date(std::int32_t day_number) noexcept {
  const std::uint32_t n = static_cast<std::uint32_t>(day_number) + EPOCH_SHIFT;
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / DAYS_PER_400_YEARS;
  const std::uint32_t day_of_century = n1 % DAYS_PER_400_YEARS / 4;
  const std::uint64_t p2 = std::uint64_t{2939745} * (4 * day_of_century + 3);
  const std::uint32_t year_of_century = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4;
  // January and February belong to the next civil year; arithmetic on the
  // flag, not a branch, which would miss on one date in six.
  const std::uint32_t next_year = day_of_year >= 306 ? 1u : 0u;
  return {static_cast<std::int32_t>(100 * century + year_of_century + next_year) + FIRST_COUNTING_YEAR, day_of_year};
}

// Month and day of each day of the March-based year, as integers (for the
// inline breakdown) and as doubles (the form the date service hands out).
struct MonthDay {
  std::int32_t month;
  std::int32_t day;
  double month_value;
  double day_value;
};

inline constexpr std::array<MonthDay, 366> MONTH_DAY = [] {
  std::array<MonthDay, 366> table{};
  for (std::uint32_t day_of_year = 0; day_of_year < table.size(); ++day_of_year) {
    const std::uint32_t n3 = 2141 * day_of_year + 197913;
    const auto month = static_cast<std::int32_t>((n3 >> 16) - (day_of_year >= 306 ? 12 : 0));
    const auto day = static_cast<std::int32_t>((n3 & 0xFFFF) / 2141 + 1);
    table[day_of_year] = {month, day, static_cast<double>(month), static_cast<double>(day)};
  }
  return table;
}();

}  // namespace calendar_detail

// A calendar date of the reference host's calendar.
struct CivilDate {
  std::int32_t year;
  std::int32_t month;  // 1 to 12
  std::int32_t day;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The calendar date of a whole day number of the calendar. Requires
// CALENDAR_FIRST_DAY <= day_number <= CALENDAR_LAST_DAY; nothing is checked.
constexpr CivilDate civil_date_unchecked(std::int32_t day_number) noexcept {
  const calendar_detail::CountingDate date = calendar_detail::counting_date(day_number);
  const calendar_detail::MonthDay& month_day = calendar_detail::MONTH_DAY[date.day_of_year];
  return {date.year, month_day.month, month_day.day};
}

// 2^52: from here on every double is a whole number.
inline constexpr double WHOLE_NUMBERS_FROM = 4503599627370496.0;

// The floor of a date value whose magnitude is below 2^52 (the date service
// takes the library's floor beyond), without a call into the math library:
// below 2^52 the truncation to an integer is exact, and a whole value
// (negative zero included) is its own floor.
constexpr double floor_of_date_value(double value) noexcept {
  const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
  if (truncated == value) return value;
  return truncated > value ? truncated - 1.0 : truncated;
}

// The day of a date value that lies within the calendar's whole days, as the
// host's two date services together give it: the floor, then the breakdown;
// each part is a whole number the module truncates to itself. Requires
// CALENDAR_FIRST_DAY <= value < CALENDAR_LAST_DAY + 1 (every usable date
// value lies there); nothing is checked.
constexpr CivilDate civil_date_of_value(double value) noexcept {
  // Truncation toward zero, one back for a negative value with a fraction:
  // the floor, exactly, for any value within the calendar.
  auto day = static_cast<std::int32_t>(value);
  day -= static_cast<double>(day) > value ? 1 : 0;
  return civil_date_unchecked(day);
}

}  // namespace refhost
