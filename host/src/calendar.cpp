#include "refhost/calendar.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace refhost {
namespace {

namespace chrono = std::chrono;

// Day 0, for the standard library's calendar, which checks the one above.
constexpr chrono::sys_days CALENDAR_EPOCH = chrono::sys_days{chrono::year{1960} / 1 / 1};
static_assert((chrono::sys_days{chrono::year{1970} / 1 / 1} - CALENDAR_EPOCH).count() == civil_day_number(1970, 1, 1));
static_assert((chrono::sys_days{chrono::year{-4713} / 11 / 24} - CALENDAR_EPOCH).count() ==
              civil_day_number(-4713, 11, 24));

// Whole day numbers whose dates have years within the calendar's range.
constexpr std::int64_t FIRST_DAY = (chrono::sys_days{chrono::year{CALENDAR_YEAR_MIN} / 1 / 1} - CALENDAR_EPOCH).count();
constexpr std::int64_t LAST_DAY =
    (chrono::sys_days{chrono::year{CALENDAR_YEAR_MAX} / 12 / 31} - CALENDAR_EPOCH).count();
constexpr double FIRST_DAY_VALUE = static_cast<double>(FIRST_DAY);
constexpr double LAST_DAY_VALUE = static_cast<double>(LAST_DAY);

// 2^52: from here on every double is a whole number.
constexpr double WHOLE_NUMBERS_FROM = 4503599627370496.0;

// The breakdown of a day number known to lie within the calendar, after Neri
// and Schneider's civil-from-days ("Euclidean affine functions and their
// application to calendar algorithms", 2021). It counts on a calendar whose
// years begin on 1 March, so that the leap day is the last day of its year, and
// whose day 0 lies far enough back that every day of ours is a non-negative
// unsigned 32-bit number; the shift to that day and from the 1960 epoch is one
// constant. The year comes by arithmetic; the month and the day, which depend
// only on the day of the March-based year, come from a table that holds them
// ready as doubles, the form the date service hands out.

// Whole 400-year cycles from the counting calendar's first year to year 0: its
// day 0 is 1 March of year -400 * CYCLES_BACK.
constexpr std::uint32_t CYCLES_BACK = 82;
constexpr std::int32_t FIRST_COUNTING_YEAR = -400 * static_cast<std::int32_t>(CYCLES_BACK);
static_assert(FIRST_COUNTING_YEAR < CALENDAR_YEAR_MIN, "every day of the calendar must count from 0 upwards");
// 1 March of year 0 to 1 January 1960, and a whole 400-year cycle's days.
constexpr auto DAYS_FROM_0000_03_01_TO_EPOCH = static_cast<std::uint32_t>(-civil_day_number(0, 3, 1));
constexpr std::uint32_t DAYS_PER_400_YEARS = 146097;
constexpr std::uint32_t EPOCH_SHIFT = DAYS_FROM_0000_03_01_TO_EPOCH + DAYS_PER_400_YEARS * CYCLES_BACK;
// 4 * n + 3 below must not wrap on the calendar's last day.
static_assert((static_cast<std::uint64_t>(LAST_DAY) + EPOCH_SHIFT) * 4 + 3 < (std::uint64_t{1} << 32));

struct CountingDate {
  std::int32_t year;          // the civil year
  std::uint32_t day_of_year;  // 0 (1 March) to 365 (29 February)
};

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

struct MonthDay {
  double month;
  double day;
};

constexpr std::array<MonthDay, 366> MONTH_DAY = [] {
  std::array<MonthDay, 366> table{};
  for (std::uint32_t day_of_year = 0; day_of_year < table.size(); ++day_of_year) {
    const std::uint32_t n3 = 2141 * day_of_year + 197913;
    const std::uint32_t month = (n3 >> 16) - (day_of_year >= 306 ? 12 : 0);
    table[day_of_year] = {static_cast<double>(month), static_cast<double>((n3 & 0xFFFF) / 2141 + 1)};
  }
  return table;
}();

constexpr CivilDate breakdown(std::int32_t day_number) noexcept {
  const CountingDate date = counting_date(day_number);
  const MonthDay month_day = MONTH_DAY[date.day_of_year];
  return {date.year, static_cast<std::int32_t>(month_day.month), static_cast<std::int32_t>(month_day.day)};
}

// Checked against the standard calendar as this is compiled (the tests compare
// every day): the calendar's ends, the epoch, a leap day, and 1 March 1900,
// after a February of 28 days.
constexpr bool breaks_down_as_the_standard_calendar(std::int64_t day_number) {
  const chrono::year_month_day ymd{CALENDAR_EPOCH + chrono::days{day_number}};
  const CivilDate date = breakdown(static_cast<std::int32_t>(day_number));
  return date.year == static_cast<int>(ymd.year()) &&
         date.month == static_cast<int>(static_cast<unsigned>(ymd.month())) &&
         date.day == static_cast<int>(static_cast<unsigned>(ymd.day()));
}
static_assert(breaks_down_as_the_standard_calendar(FIRST_DAY) && breaks_down_as_the_standard_calendar(LAST_DAY));
static_assert(breaks_down_as_the_standard_calendar(0) && breaks_down_as_the_standard_calendar(-1));
static_assert(breaks_down_as_the_standard_calendar(14669) && breaks_down_as_the_standard_calendar(14670));
static_assert(breaks_down_as_the_standard_calendar(-21855) && breaks_down_as_the_standard_calendar(-21856));

}  // namespace

std::optional<std::int64_t> day_number(const CivilDate& date) {
  if (date.year < CALENDAR_YEAR_MIN || date.year > CALENDAR_YEAR_MAX) return std::nullopt;
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  const chrono::year_month_day ymd{chrono::year{date.year}, chrono::month{static_cast<unsigned>(date.month)},
                                   chrono::day{static_cast<unsigned>(date.day)}};
  if (!ymd.ok()) return std::nullopt;
  return (chrono::sys_days{ymd} - CALENDAR_EPOCH).count();
}

std::optional<CivilDate> civil_date(std::int64_t day) {
  if (day < FIRST_DAY || day > LAST_DAY) return std::nullopt;
  return breakdown(static_cast<std::int32_t>(day));
}

std::string format_iso_date(const CivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, date.year >= 0 ? "%04d-%02d-%02d" : "%05d-%02d-%02d", date.year, date.month,
                date.day);
  return text;
}

// The services run once per date of every evaluation, so they take the short
// way: the floor without a call into the math library, and the breakdown
// straight from the range test, with no optional and no second range check,
// its month and day read ready-made.

double load_date_service(double value) {
  // Below 2^52 in magnitude the truncation to an integer is exact; a whole
  // value (negative zero included) is its own floor. NaN fails the test and
  // goes to the library, as do the huge values, which are all whole.
  if (value > -WHOLE_NUMBERS_FROM && value < WHOLE_NUMBERS_FROM) {
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    if (truncated == value) return value;
    return truncated > value ? truncated - 1.0 : truncated;
  }
  return std::floor(value);
}

std::int64_t date_parts_service(double* year, double* month, double* day, double loaded) {
  // NaN fails both comparisons, infinities one of them.
  if (loaded >= FIRST_DAY_VALUE && loaded <= LAST_DAY_VALUE) {
    const CountingDate date = counting_date(static_cast<std::int32_t>(loaded));
    const MonthDay& month_day = MONTH_DAY[date.day_of_year];
    *year = static_cast<double>(date.year);
    *month = month_day.month;
    *day = month_day.day;
    return 0;
  }
  *year = *month = *day = std::numeric_limits<double>::quiet_NaN();
  return 0;
}

}  // namespace refhost
