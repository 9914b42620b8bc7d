// The built modules through hosts whose calendars have other epochs: which
// calendar date a date value denotes is the host's, and the results must
// follow the day-count rules on whatever dates the host gives, years at or
// below 0 included.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "daycount/argument_checks.h"
#include "daycount/day_counts.h"
#include "refhost/host_controls.h"
#include "support/test_support.h"

namespace {

namespace chrono = std::chrono;
using test_support::bits;

// A host calendar whose day 0 is 1 January of EPOCH_YEAR (proleptic
// Gregorian); a fractional day number denotes the day of its floor, as in the
// reference host.
template <int EPOCH_YEAR>
struct EpochCalendar {
  static constexpr chrono::sys_days DAY_ZERO{chrono::year{EPOCH_YEAR} / chrono::January / 1};

  static daycount::CalendarDate date_of(double value) {
    const chrono::year_month_day date{DAY_ZERO + chrono::days{static_cast<std::int64_t>(std::floor(value))}};
    return {static_cast<int>(date.year()), static_cast<std::int32_t>(static_cast<unsigned>(date.month())),
            static_cast<std::int32_t>(static_cast<unsigned>(date.day()))};
  }
  static double load_date(double value) { return std::floor(value); }
  static std::int64_t date_parts(double* year, double* month, double* day, double loaded) {
    const daycount::CalendarDate date = date_of(loaded);
    *year = date.year;
    *month = date.month;
    *day = date.day;
    return 0;
  }
};

// Both modules bound to a host of their own whose date services are the calendar's.
struct CalendarHost {
  template <typename Calendar>
  explicit CalendarHost(Calendar) : pelomane(PELOMANE_PATH), pelocrim(PELOCRIM_PATH), date_of(&Calendar::date_of) {
    for (test_support::BoundModule* module : {&pelomane, &pelocrim}) {
      refhost::controls(module->host).set_service<frame::host_load_date_service>(&Calendar::load_date);
      refhost::controls(module->host).set_service<frame::host_date_parts_service>(&Calendar::date_parts);
    }
  }

  refhost::CallResult yrdif(double date1, double date2, const char* basis) const {
    return refhost::Call(date1, date2, basis).invoke(pelomane.module.entry_point());
  }
  refhost::CallResult datdif(double date1, double date2, const char* basis) const {
    return refhost::Call(date1, date2, basis).invoke(pelocrim.module.entry_point());
  }

  test_support::BoundModule pelomane;
  test_support::BoundModule pelocrim;
  daycount::CalendarDate (*date_of)(double);
};

using EarlyCalendar = EpochCalendar<-12000>;  // usable dates in the years -12378 to 6040
using LateCalendar = EpochCalendar<12000>;    // in 11622 to 30040

struct Split {
  std::int32_t total;
  double fraction;
};
Split split(const daycount::CalendarDate& first, const daycount::CalendarDate& second) {
  Split out{};
  daycount::split_actual_days(first, second, &out.total, &out.fraction);
  return out;
}

// The calendar's day 0 and 114099 fall in -12000 and -11688: the split's whole
// years count the leap years of -11999 to -11689, the day ordinal's truncated
// quotients one leap day more.
TEST(OtherCalendars, DatdifUnderActualActualIsTheSplitsTotalBelowYearZero) {
  static const CalendarHost host{EarlyCalendar{}};
  for (const char* basis : {"ACT/ACT", "Actual", "actual/actual"}) {
    EXPECT_EQ(host.datdif(0.0, 114099.0, basis).bits, bits(114097.0)) << basis;
    EXPECT_EQ(host.datdif(114099.0, 0.0, basis).bits, bits(-114097.0)) << basis;
    EXPECT_EQ(host.datdif(0.75, 114099.25, basis).bits, bits(114097.0)) << basis;
  }
  for (const char* basis : {"ACT/360", "ACT/365"}) {
    EXPECT_EQ(host.datdif(0.0, 114099.0, basis).bits, bits(114098.0)) << basis;
  }
  // Within one year, or from one year to the next, the two counts agree (both
  // the day ordinal's, which below year 0 need not be the calendar's days).
  EXPECT_EQ(host.datdif(0.0, 365.0, "ACT/ACT").bits, bits(364.0));
  EXPECT_EQ(host.datdif(100.0, 500.0, "ACT/ACT").bits, bits(401.0));
  EXPECT_EQ(host.datdif(42.0, 42.0, "ACT/ACT").bits, bits(0.0));
}

// Random usable pairs through each calendar: DATDIF under every text naming
// actual/actual gives the split's total of the ordered dates with the sign,
// under ACT/360 and ACT/365 the actual days; YRDIF under ACT/ACT the split's
// fraction.
TEST(OtherCalendars, RandomPairsFollowTheRulesOnEveryCalendar) {
  struct Case {
    const char* name;
    const CalendarHost* host;
    bool reaches_below_year_zero;
  };
  static const CalendarHost early{EarlyCalendar{}};
  static const CalendarHost late{LateCalendar{}};
  const Case cases[] = {{"day 0 in -12000", &early, true}, {"day 0 in 12000", &late, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(0xCA1E'0DA5ULL);
    std::uniform_real_distribution<double> any_value(daycount::DATE_MIN, daycount::DATE_LIMIT);
    int split_differs = 0;
    for (int i = 0; i < 20000; ++i) {
      const double date1 = any_value(random);
      const double date2 = i % 97 == 0 ? date1 : any_value(random);
      const bool later = date1 > date2;
      const daycount::CalendarDate first = c.host->date_of(later ? date2 : date1);
      const daycount::CalendarDate second = c.host->date_of(later ? date1 : date2);
      const Split expected = date1 == date2 ? Split{0, 0.0} : split(first, second);
      const std::int32_t actual =
          daycount::actual_days(first.year, first.month, first.day, second.year, second.month, second.day);
      if (expected.total != actual) ++split_differs;
      const double sign = later ? -1.0 : 1.0;
      for (const char* basis : {"ACT/ACT", "Actual", "actual/actual"}) {
        ASSERT_EQ(c.host->datdif(date1, date2, basis).bits, bits(later ? -expected.total : expected.total))
            << basis << " " << date1 << " " << date2;
      }
      for (const char* basis : {"ACT/360", "ACT/365"}) {
        ASSERT_EQ(c.host->datdif(date1, date2, basis).bits, bits(later ? -actual : actual))
            << basis << " " << date1 << " " << date2;
      }
      ASSERT_EQ(c.host->yrdif(date1, date2, "ACT/ACT").bits, bits(date1 == date2 ? 0.0 : expected.fraction * sign))
          << date1 << " " << date2;
    }
    // About one pair in a hundred where the years reach below 0, none above.
    if (c.reaches_below_year_zero) {
      EXPECT_GT(split_differs, 50);
    } else {
      EXPECT_EQ(split_differs, 0);
    }
  }
}

}  // namespace
