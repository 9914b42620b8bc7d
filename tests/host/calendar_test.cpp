// The reference host's calendar and its two date services.

#include "refhost/calendar.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "refhost/date_text.h"

namespace {

// A day number counted from 1960-01-01, possibly with a fraction, and the civil date expected for
// its floor.
struct DayCase {
  double value;
  refhost::CivilDate date;
};

// Each value takes the path a module uses: load_date_service first, then date_parts_service on its
// result. day_number is then checked as the inverse, from the expected date back to the floor.
TEST(Calendar, DateServicesBreakDownDayNumbers) {
  // 21564 shows the count: 59 years of 365 days give 21535, the 15 leap days from 1960 to 2016
  // make 21550 for 2019-01-01, and 14 more reach January 15. For -0.25 the floor is -1, the last
  // day of 1959; truncating toward zero would give day 0 and the wrong year.
  const DayCase cases[] = {
      {0.0, {1960, 1, 1}},           {-1.0, {1959, 12, 31}},
      {0.999, {1960, 1, 1}},                                     // a fraction denotes the day of its floor
      {-0.25, {1959, 12, 31}},       {-138061.0, {1582, 1, 1}},  // the first usable date
      {6589335.75, {20000, 12, 26}},                             // the last usable day
      {21564.0, {2019, 1, 15}},      {22116.0, {2020, 7, 20}},
      {14669.0, {2000, 2, 29}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    double year = 0;
    double month = 0;
    double day = 0;
    const double loaded = refhost::load_date_service(c.value);
    EXPECT_EQ(loaded, std::floor(c.value));
    refhost::date_parts_service(&year, &month, &day, loaded);
    EXPECT_EQ(year, c.date.year);
    EXPECT_EQ(month, c.date.month);
    EXPECT_EQ(day, c.date.day);
    // day_number returns an optional, so a date it rejects fails this comparison too.
    EXPECT_EQ(refhost::day_number(c.date), static_cast<std::int64_t>(std::floor(c.value)));
  }
}

// NaNs with payloads, quiet and signalling, of both signs.
const std::uint64_t NAN_BITS[] = {0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000000123,
                                  0x7FF0000000000001, 0xFFF4000000000ABC, 0x7FF7FFFFFFFFFFFF};

// Infinities, huge values and NaNs of any payload must all end as the same quiet NaN in all three
// parts. The load service keeps a NaN's payload, so it is the parts service that has to replace
// it.
TEST(Calendar, ValuesOutsideTheCalendarBreakDownToTheQuietNaN) {
  std::vector<double> values = {1e300, -1e300, HUGE_VAL, -HUGE_VAL};
  for (const std::uint64_t bits : NAN_BITS) values.push_back(std::bit_cast<double>(bits));
  const std::uint64_t quiet = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  for (const double value : values) {
    double parts[3] = {0, 0, 0};
    refhost::date_parts_service(&parts[0], &parts[1], &parts[2], refhost::load_date_service(value));
    // Bits are compared because a NaN is unequal even to itself, and because the payload must be
    // the standard one.
    for (const double part : parts) EXPECT_EQ(std::bit_cast<std::uint64_t>(part), quiet) << value;
  }
}

TEST(Calendar, IsoDatesMustNameRealDays) {
  EXPECT_EQ(refhost::parse_iso_date("2000-02-29"), (refhost::CivilDate{2000, 2, 29}));
  EXPECT_EQ(refhost::parse_iso_date("0001-01-01"), (refhost::CivilDate{1, 1, 1}));
  for (const char* bad : {"1900-02-29", "2021-04-31", "2021-13-01", "2021-00-10", "2021-01-00", "2021-1-15", "21-01-15",
                          "2021/01/15", "2021-01-15x", "abcd-ef-gh", ""}) {
    EXPECT_FALSE(refhost::parse_iso_date(bad)) << bad;
  }
  EXPECT_EQ(refhost::format_iso_date({2019, 1, 5}), "2019-01-05");
  // Four digits up to 9999, five from 10000; a sign before negative years only.
  EXPECT_EQ(refhost::format_iso_date({0, 3, 1}), "0000-03-01");
  EXPECT_EQ(refhost::format_iso_date({1, 1, 1}), "0001-01-01");
  EXPECT_EQ(refhost::format_iso_date({9999, 12, 31}), "9999-12-31");
  EXPECT_EQ(refhost::format_iso_date({10000, 1, 1}), "10000-01-01");
  EXPECT_EQ(refhost::format_iso_date({-1, 12, 31}), "-0001-12-31");
  for (const refhost::CivilDate date : {refhost::CivilDate{0, 3, 1}, refhost::CivilDate{1, 1, 1},
                                        refhost::CivilDate{9999, 12, 31}, refhost::CivilDate{10000, 1, 1}}) {
    EXPECT_EQ(refhost::parse_iso_date(refhost::format_iso_date(date)), date);
  }
}

}  // namespace

namespace {

TEST(Calendar, CivilDayNumbersAreTheStandardCalendars) {
  // The first of every month over 40000 years, across year 0 and the calendar's ends.
  using namespace std::chrono;
  const sys_days day_zero{year{1960} / January / 1};
  for (int y = -20000; y <= 20000; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const auto expected = (sys_days{year{y} / month{m} / 1} - day_zero).count();
      ASSERT_EQ(refhost::civil_day_number(y, static_cast<std::int32_t>(m), 1), expected) << y << "-" << m;
    }
  }
  // The epochs the hosts count from.
  EXPECT_EQ(refhost::civil_day_number(1970, 1, 1), 3653);
  EXPECT_EQ(refhost::civil_day_number(2000, 1, 1), 14610);
  EXPECT_EQ(refhost::civil_day_number(-4713, 11, 24), -2436935);
}

TEST(Calendar, LoadDateIsTheFloorToTheLastBit) {
  // The service computes the floor without the math library; it must give
  // std::floor's bits for every value, signed zeros and huge values included.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                0.999999,
                                -0.999999,
                                1.0,
                                -1.0,
                                -138061.0,
                                -138061.5,
                                6589335.75,
                                4503599627370495.5,
                                -4503599627370495.5,
                                4503599627370496.0,
                                -4503599627370497.0,
                                1e300,
                                -1e300,
                                HUGE_VAL,
                                -HUGE_VAL,
                                std::nextafter(0.0, 1.0),
                                -std::nextafter(0.0, 1.0)};
  // 0.375 is exact in binary, so the running sum never rounds. Stepping by three eighths passes
  // through every eighth of a day in turn, whole days included, on both sides of zero.
  for (double v = -200000.0; v <= 200000.0; v += 0.375) values.push_back(v);
  for (const double v : values) {
    // Comparing bits tells -0.0 from 0.0, which compare equal as doubles; the floor of -0.0 is
    // -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(refhost::load_date_service(v)), std::bit_cast<std::uint64_t>(std::floor(v)))
        << v;
  }
  // A NaN, signalling ones included, comes back as it came, sign and payload
  // kept: the module hands it on to the parts service unchanged.
  for (const std::uint64_t bits : NAN_BITS) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(refhost::load_date_service(std::bit_cast<double>(bits))), bits)
        << std::hex << bits;
  }
}

TEST(Calendar, DatePartsAgreeWithTheStandardCalendarOverTheWholeCalendar) {
  // Every day of the calendar's years, and the first values outside them.
  const auto first = *refhost::day_number({refhost::CALENDAR_YEAR_MIN, 1, 1});
  // The dereference relies on day_number accepting the first and last day of the calendar's years.
  const auto last = *refhost::day_number({refhost::CALENDAR_YEAR_MAX, 12, 31});
  std::int64_t failures = 0;
  for (std::int64_t n = first; n <= last; ++n) {
    double year = 0;
    double month = 0;
    double day = 0;
    refhost::date_parts_service(&year, &month, &day, static_cast<double>(n));
    // Counting n days from 1960-01-01 gives the library's date the same origin as the day numbers,
    // although sys_days itself counts from 1970.
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::year{1960} / 1 / 1} +
                                          std::chrono::days{n}};
    // The counter is reached only on a mismatch, and only the first ten are reported one by one. A
    // systematic error thus doesn't flood the output, while the total still counts every bad day.
    if ((year != static_cast<int>(ymd.year()) || month != static_cast<unsigned>(ymd.month()) ||
         day != static_cast<unsigned>(ymd.day())) &&
        ++failures <= 10) {
      ADD_FAILURE() << n;
    }
  }
  EXPECT_EQ(failures, 0);
  // One day beyond either end must already give NaN in all three parts.
  for (const double outside : {static_cast<double>(first) - 1.0, static_cast<double>(last) + 1.0}) {
    double year = 0;
    double month = 0;
    double day = 0;
    refhost::date_parts_service(&year, &month, &day, outside);
    EXPECT_TRUE(std::isnan(year) && std::isnan(month) && std::isnan(day)) << outside;
  }
}

}  // namespace

namespace {

// The breakdown a caller makes inline (calendar_breakdown.h) against the
// standard calendar's floor of days: every whole day of the calendar's years,
// and on every day of the usable range, with room around it, values within
// the day too (a quarter, a half, and the last double before the next day).
TEST(Calendar, TheInlineBreakdownIsTheStandardCalendarsDayOfTheFloor) {
  using namespace std::chrono;
  const sys_days day_zero{year{1960} / January / 1};
  const auto same = [&](double value, std::int64_t day) {
    const year_month_day ymd{day_zero + days{day}};
    const refhost::CivilDate date = refhost::civil_date_of_value(value);
    return date.year == static_cast<int>(ymd.year()) && date.month == static_cast<int>(unsigned{ymd.month()}) &&
           date.day == static_cast<int>(unsigned{ymd.day()});
  };
  std::int64_t failures = 0;
  for (std::int64_t n = refhost::CALENDAR_FIRST_DAY; n <= refhost::CALENDAR_LAST_DAY; ++n) {
    const auto day = static_cast<double>(n);
    bool ok = same(day, n) &&
              refhost::civil_date_unchecked(static_cast<std::int32_t>(n)) == refhost::civil_date_of_value(day);
    // Fractions over the usable range and a year's days beyond each end; the
    // last double of the day must not reach the next day.
    if (n >= -138061 - 366 && n < 6589336 + 366) {
      ok = ok && same(day + 0.25, n) && same(day + 0.5, n) && same(std::nextafter(day + 1.0, day), n);
    }
    if (!ok && ++failures <= 10) ADD_FAILURE() << "day " << n;
  }
  EXPECT_EQ(failures, 0);
  // The services are built on it: the same calendar date for every value.
  for (const double value : {-138061.0, -0.25, -0.0, 0.0, 14669.5, 6589335.75}) {
    double parts[3] = {0, 0, 0};
    refhost::date_parts_service(&parts[0], &parts[1], &parts[2], refhost::load_date_service(value));
    const refhost::CivilDate date = refhost::civil_date_of_value(value);
    EXPECT_EQ(parts[0], date.year);
    EXPECT_EQ(parts[1], date.month);
    EXPECT_EQ(parts[2], date.day);
  }
}

}  // namespace
