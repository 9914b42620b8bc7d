/*
 * Checks the leap-year rule, the 30/360 count, the day ordinal and the actual-day count against
 * fixed tables and against the std::chrono calendar of the test helpers. Dates travel as
 * year-month-day triples, which the two small helpers below spread into the separate arguments the
 * functions take. The tables pin down the edges around February and month ends; the loops over
 * whole ranges then look for a year or day the tables miss. One table of actual-day rows serves
 * two tests, read forwards and with its dates exchanged. The tests share no changing state, so
 * their order does not matter.
 */
#include "daycount/day_counts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "calendar_oracle.h"

namespace {

using daycount_test::Date;
using daycount_test::to_string;

std::int32_t ordinal(const Date& date) { return daycount::day_ordinal(date.y, date.m, date.d); }

// The result is signed: positive when end is the later date, so swapping the arguments changes the
// sign.
std::int32_t actual(const Date& start, const Date& end) {
  return daycount::actual_days(start.y, start.m, start.d, end.y, end.m, end.d);
}

// --- is_leap_year -------------------------------------------------------------

TEST(IsLeapYear, GregorianRuleForYearsOfEitherSign) {
  struct Row {
    std::int32_t year;
    bool leap;
  };
  // Negative years work with a plain remainder test because C++ keeps the sign of the dividend: -4
  // % 4 is 0, while -1 % 4 is -1 and so still not zero.
  const Row rows[] = {{2000, true},  {2004, true},  {2400, true},  {0, true},     {-4, true},
                      {-400, true},  {1900, false}, {2019, false}, {2100, false}, {-1, false},
                      {-100, false}, {-2, false},   {1, false},    {1600, true},  {-2000, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.year);
    EXPECT_EQ(daycount::is_leap_year(row.year), row.leap);
  }
}

// The bounds are the smallest and largest year std::chrono::year can hold. The test returns at the
// first mismatch, since a wrong rule would otherwise report thousands of years.
TEST(IsLeapYear, AgreesWithTheIndependentCalendarOverItsWholeRange) {
  for (std::int32_t y = -32767; y <= 32767; ++y) {
    if (daycount::is_leap_year(y) != daycount_test::chrono_is_leap(y)) {
      ADD_FAILURE() << "year " << y;
      return;
    }
  }
}

// --- days_30_360 ------------------------------------------------------------------

TEST(Days30360, EndOfMonthAdjustments) {
  struct Row {
    Date start;
    Date end;
    std::int32_t count;
  };
  // A start on the last day of February counts as day 30, and an end on day 31 becomes 30 only if
  // the start day is then 30. So 2021-02-28 to 2021-03-31 is 30 + 30 - 30 = 30, but in leap year
  // 2400 the 28th is not the month's end and the count is 30 + 31 - 28 = 33. Exchanging the dates
  // does not just flip the sign: 2021-03-31 to 2021-02-28 is -30 + 28 - 30 = -32.
  const Row rows[] = {
      {{2021, 2, 28}, {2021, 3, 31}, 30},   {{2021, 3, 31}, {2021, 2, 28}, -32},  {{2020, 1, 31}, {2020, 2, 29}, 29},
      {{2020, 2, 29}, {2020, 1, 31}, -30},  {{2000, 2, 29}, {2001, 2, 28}, 360},  {{2000, 2, 28}, {2001, 2, 28}, 360},
      {{2021, 2, 28}, {2024, 2, 28}, 1078}, {{2021, 2, 28}, {2024, 2, 29}, 1080}, {{1900, 2, 28}, {1900, 3, 1}, 1},
      {{2000, 2, 28}, {2000, 3, 1}, 3},     {{2100, 2, 28}, {2100, 3, 31}, 30},   {{2400, 2, 28}, {2400, 3, 31}, 33},
      {{2000, 2, 28}, {2000, 2, 29}, 1},    {{2019, 1, 30}, {2019, 3, 31}, 60},   {{2019, 1, 29}, {2019, 3, 31}, 62},
      {{2019, 1, 31}, {2019, 3, 31}, 60},   {{2019, 1, 31}, {2019, 2, 28}, 28},   {{2019, 5, 31}, {2019, 6, 30}, 30},
      {{2019, 12, 31}, {2020, 1, 31}, 30},  {{2019, 1, 15}, {2020, 7, 20}, 545},  {{1990, 6, 15}, {2020, 6, 14}, 10799},
      {{2019, 3, 31}, {2019, 3, 31}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(to_string(row.start) + " to " + to_string(row.end));
    EXPECT_EQ(daycount::days_30_360(row.start.y, row.start.m, row.start.d, row.end.y, row.end.m, row.end.d), row.count);
  }
}

// --- day_ordinal and actual_days -------------------------------------------------

TEST(DayOrdinal, KnownValues) {
  struct Row {
    Date date;
    std::int32_t ordinal;
  };
  // The first row fixes the origin: 0001-01-01 has ordinal 366, the length of leap year 0, which
  // puts 0000-01-01 at 0. The three rows around 2000-02-29 show that the leap day takes an ordinal
  // of its own.
  const Row rows[] = {
      {{1, 1, 1}, 366},        {{1999, 12, 31}, 730484}, {{2000, 1, 1}, 730485},
      {{2000, 2, 28}, 730543}, {{2000, 2, 29}, 730544},  {{2000, 3, 1}, 730545},
      {{2019, 1, 15}, 737439}, {{2020, 1, 1}, 737790},   {{2020, 7, 20}, 737991},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(to_string(row.date));
    EXPECT_EQ(ordinal(row.date), row.ordinal);
  }
}

struct ActualRow {
  Date start;
  Date end;
  std::int32_t count;
};

// Century years are the cases to keep here: 28 February to 1 March is 2 days in 2000 and 2400 but
// 1 day in 1900 and 2100. The long spans add up leap days, as in 1990-06-15 to 2020-06-15: 30 *
// 365 + 8 = 10958.
constexpr ActualRow ACTUAL_ROWS[] = {
    {{2000, 2, 28}, {2000, 3, 1}, 2},     {{1900, 2, 28}, {1900, 3, 1}, 1},      {{2100, 2, 28}, {2100, 3, 1}, 1},
    {{2400, 2, 28}, {2400, 3, 1}, 2},     {{2019, 12, 31}, {2020, 1, 1}, 1},     {{2020, 1, 31}, {2020, 2, 29}, 29},
    {{2000, 2, 29}, {2001, 2, 28}, 365},  {{2001, 3, 1}, {2004, 2, 29}, 1095},   {{2019, 1, 15}, {2020, 7, 20}, 552},
    {{2020, 7, 20}, {2019, 1, 15}, -552}, {{1990, 6, 15}, {2020, 6, 15}, 10958}, {{2000, 1, 1}, {2100, 1, 1}, 36525},
    {{2019, 3, 31}, {2019, 3, 31}, 0},
};

TEST(ActualDays, KnownCounts) {
  for (const ActualRow& row : ACTUAL_ROWS) {
    SCOPED_TRACE(to_string(row.start) + " to " + to_string(row.end));
    EXPECT_EQ(actual(row.start, row.end), row.count);
  }
}

// This holds for actual days because the count is a plain difference of positions; the 30/360 rows
// above show a count for which it does not hold.
TEST(ActualDays, ExchangingTheDatesNegatesTheCountExactly) {
  for (const ActualRow& row : ACTUAL_ROWS) {
    SCOPED_TRACE(to_string(row.end) + " to " + to_string(row.start));
    EXPECT_EQ(actual(row.end, row.start), -row.count);
  }
}

TEST(ActualDays, EveryDateFromYearOneToTheLastUsableDayAgreesWithTheCalendar) {
  // Every calendar day, from 0001-01-01 (which takes in the whole usable
  // range from 1582-01-01) to the last usable day: the next day's ordinal is
  // larger by exactly one, and the count from a fixed date equals the
  // calendar's difference.
  using namespace std::chrono;
  const Date first_usable = daycount_test::date_of_day(daycount_test::FIRST_USABLE_DAY);
  const Date last_usable = daycount_test::date_of_day(daycount_test::LAST_USABLE_DAY);
  // The walk below takes its upper end from the module's own bounds. If those bounds move, these
  // assertions stop the test before it runs over a different range than intended.
  ASSERT_EQ(to_string(first_usable), "1582-1-1");
  ASSERT_EQ(to_string(last_usable), "20000-12-26");

  const Date reference{1960, 1, 1};
  const sys_days first = sys_days{year{1} / January / 1};
  const sys_days last = daycount_test::DAY_ZERO + days{daycount_test::LAST_USABLE_DAY};
  std::int64_t failures = 0;
  // Seeded with the ordinal of 0000-12-31, so that the first day of the walk also has a
  // predecessor to be compared with.
  std::int32_t previous = ordinal(daycount_test::from_chrono(year_month_day{first - days{1}}));
  for (sys_days day = first; day <= last; day += days{1}) {
    const Date date = daycount_test::from_chrono(year_month_day{day});
    const std::int32_t current = ordinal(date);
    // The reference date is day number 0, so the expected count is the day number itself, negative
    // for days before 1960.
    const auto expected_count = static_cast<std::int32_t>((day - daycount_test::DAY_ZERO).count());
    if (current != previous + 1 || actual(reference, date) != expected_count) {
      // Only the first five failures are printed, but all are counted for the final check. A
      // single wrong ordinal counts twice, once on its own day and once on the next.
      if (++failures <= 5) {
        ADD_FAILURE() << to_string(date) << ": ordinal " << current << " after " << previous
                      << ", count from 1960-01-01 " << actual(reference, date) << " instead of " << expected_count;
      }
    }
    previous = current;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
