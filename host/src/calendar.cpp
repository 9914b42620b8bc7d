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
static_assert(FIRST_DAY == CALENDAR_FIRST_DAY && LAST_DAY == CALENDAR_LAST_DAY);
constexpr double FIRST_DAY_VALUE = static_cast<double>(FIRST_DAY);
constexpr double LAST_DAY_VALUE = static_cast<double>(LAST_DAY);

// The breakdown of a day number known to lie within the calendar
// (calendar_breakdown.h).
constexpr CivilDate breakdown(std::int32_t day_number) noexcept { return civil_date_unchecked(day_number); }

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
  // NaN fails the test and goes to the library, as do the huge values, which
  // are all whole.
  if (value > -WHOLE_NUMBERS_FROM && value < WHOLE_NUMBERS_FROM) return floor_of_date_value(value);
  return std::floor(value);
}

std::int64_t date_parts_service(double* year, double* month, double* day, double loaded) {
  // NaN fails both comparisons, infinities one of them.
  if (loaded >= FIRST_DAY_VALUE && loaded <= LAST_DAY_VALUE) {
    const calendar_detail::CountingDate date = calendar_detail::counting_date(static_cast<std::int32_t>(loaded));
    const calendar_detail::MonthDay& month_day = calendar_detail::MONTH_DAY[date.day_of_year];
    *year = static_cast<double>(date.year);
    *month = month_day.month_value;
    *day = month_day.day_value;
    return 0;
  }
  *year = *month = *day = std::numeric_limits<double>::quiet_NaN();
  return 0;
}

}  // namespace refhost
