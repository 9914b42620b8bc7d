// The evaluation after the argument checks, with the calendar of the tests: the
// steps it takes and reports, in their order, and that whole day numbers and
// date values give the same bits.

#include "daycount/evaluation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "calendar_oracle.h"

namespace {

using enum daycount::BasisCode;
using daycount_test::date_of_day;
using daycount_test::day_number_of;

// The breakdown of the tests' calendar, for whole day numbers and for date
// values (the day of the floor, as the reference host takes them).
struct ChronoDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};
// Day numbers count from 1960-01-01, so 0 gives 1960-1-1 and -1 gives 1959-12-31.
ChronoDate breakdown(std::int32_t day) {
  const auto date = date_of_day(day);
  return {date.y, date.m, date.d};
}
// The floor must come before the cast, which truncates towards zero: -0.5 belongs to day -1,
// 1959-12-31, but the cast alone would make it day 0.
ChronoDate breakdown_value(double value) { return breakdown(static_cast<std::int32_t>(std::floor(value))); }

// Returns a double so that the cases below pass date values, to which a fraction of a day can be
// added.
double day(std::int32_t y, std::int32_t m, std::int32_t d) { return day_number_of({y, m, d}); }

// Writes down the steps the evaluation reports, one word each.
struct StepLog {
  std::vector<std::string> steps;
  template <typename D>
  void order(bool later, bool exchanged, D, D) {
    steps.push_back(std::string("order") + (later ? "-later" : "") + (exchanged ? "-exchanged" : ""));
  }
  template <typename D>
  void calendar(D, const daycount::CalendarDate&, D, const daycount::CalendarDate&) {
    steps.push_back("calendar");
  }
  void counted_30_360(const daycount::CalendarDate&, const daycount::CalendarDate&, const daycount::Adjusted30360&,
                      std::int32_t) {
    steps.push_back("30/360");
  }
  void counted_actual(const daycount::CalendarDate&, const daycount::CalendarDate&, std::int32_t) {
    steps.push_back("actual");
  }
  void divided(std::int32_t, double, double) { steps.push_back("divided"); }
  void moved_out_of_leap_years(const daycount::CalendarDate&, const daycount::CalendarDate&,
                               const daycount::CalendarDate&, const daycount::CalendarDate&, std::int32_t e) {
    steps.push_back("moved-" + std::to_string(e));
  }
  void equal_values() { steps.push_back("equal"); }
  void split(const daycount::CalendarDate&, const daycount::CalendarDate&, const daycount::SplitDays&, std::int32_t,
             double) {
    steps.push_back("split");
  }
  void year_fraction(std::int32_t, double, std::int32_t, double) { steps.push_back("fraction"); }
  void day_count(std::int32_t, bool negated, std::int32_t) { steps.push_back(negated ? "negated" : "count"); }
};

using Steps = std::vector<std::string>;

TEST(Evaluation, YearDifferenceTakesItsStepsInOrder) {
  struct Case {
    const char* what;
    double date1;
    double date2;
    daycount::BasisCode basis;
    Steps steps;
  };
  const double a = day(2000, 3, 1);
  const double b = day(2000, 6, 1);
  const Case cases[] = {
      {"30/360 forward", a, b, BASIS_30_360, {"order", "calendar", "30/360", "divided"}},
      {"30/360 reversed runs from date 1", b, a, BASIS_30_360, {"order-later", "calendar", "30/360", "divided"}},
      {"ACT/365 reversed", b, a, BASIS_ACT_365, {"order-later", "calendar", "actual", "divided"}},
      {"ACT/ACT reversed runs from date 2",
       b,
       a,
       BASIS_ACT_ACT,
       {"order-later-exchanged", "calendar", "split", "fraction"}},
      {"age within one leap year moves both ends",
       a,
       b,
       BASIS_AGE,
       {"order", "calendar", "moved-2", "split", "fraction"}},
      {"age of equal values: no split", a, a, BASIS_AGE, {"order", "calendar", "moved-2", "equal"}},
      {"ACT/ACT within one day: a split",
       a + 0.75,
       a + 0.25,
       BASIS_ACT_ACT,
       {"order-later-exchanged", "calendar", "split", "fraction"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepLog log;
    daycount::year_difference(c.date1, c.date2, c.basis, breakdown_value, log);
    EXPECT_EQ(log.steps, c.steps);
  }
}

TEST(Evaluation, DayDifferenceTakesItsStepsInOrder) {
  // The tests' calendar, and one 4000 years earlier, whose dates lie below
  // year 0: there ACT/ACT takes the split's total over whole years, the actual
  // days within one.
  const auto early = [](double value) {
    ChronoDate date = breakdown_value(value);
    date.year -= 4000;
    return date;
  };
  struct Case {
    const char* what;
    double date1;
    double date2;
    daycount::BasisCode basis;
    bool below_year_zero;
    Steps steps;
  };
  const double a = day(2021, 2, 28);
  const double b = day(2021, 3, 31);
  const double c = day(2024, 6, 1);
  const Case cases[] = {
      {"30/360 reversed runs from the earlier",
       b,
       a,
       BASIS_30_360,
       false,
       {"order-later-exchanged", "calendar", "30/360", "negated"}},
      {"ACT/360", a, b, BASIS_ACT_360, false, {"order", "calendar", "actual", "count"}},
      {"ACT/ACT counts the actual days", a, b, BASIS_ACT_ACT, false, {"order", "calendar", "actual", "count"}},
      {"ACT/ACT of equal values counts them too", a, a, BASIS_ACT_ACT, false, {"order", "calendar", "actual", "count"}},
      {"ACT/ACT over whole years below 0", a, c, BASIS_ACT_ACT, true, {"order", "calendar", "split", "count"}},
      {"ACT/ACT reversed below 0",
       c,
       a,
       BASIS_ACT_ACT,
       true,
       {"order-later-exchanged", "calendar", "split", "negated"}},
      {"ACT/ACT within one year below 0", a, b, BASIS_ACT_ACT, true, {"order", "calendar", "actual", "count"}},
      {"ACT/ACT of equal values below 0", a, a, BASIS_ACT_ACT, true, {"order", "calendar", "actual", "count"}},
      {"ACT/365 below 0", a, c, BASIS_ACT_365, true, {"order", "calendar", "actual", "count"}},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.what);
    StepLog log;
    if (e.below_year_zero) {
      daycount::day_difference(e.date1, e.date2, e.basis, early, log);
    } else {
      daycount::day_difference(e.date1, e.date2, e.basis, breakdown_value, log);
    }
    EXPECT_EQ(log.steps, e.steps);
  }
}

TEST(Evaluation, WholeDayNumbersGiveTheBitsOfTheirDateValues) {
  // The benchmark floors run the evaluation on whole day numbers; the entry
  // points on doubles. Over pairs from the whole usable range, every basis.
  std::uint64_t state = 0x243F6A8885A308D3ULL;
  auto next_day = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto width = static_cast<std::uint64_t>(daycount_test::LAST_USABLE_DAY - daycount_test::FIRST_USABLE_DAY + 1);
    return static_cast<std::int32_t>(daycount_test::FIRST_USABLE_DAY +
                                     static_cast<std::int64_t>((state >> 11) % width));
  };
  int differences = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::int32_t day1 = next_day();
    const std::int32_t day2 = i % 7 == 0 ? day1 : next_day();
    for (const auto basis : {BASIS_30_360, BASIS_ACT_ACT, BASIS_ACT_360, BASIS_ACT_365, BASIS_AGE}) {
      const double by_day = daycount::year_difference(day1, day2, basis, breakdown);
      const double by_value = daycount::year_difference(double{1.0} * day1, double{1.0} * day2, basis, breakdown_value);
      if (std::bit_cast<std::uint64_t>(by_day) != std::bit_cast<std::uint64_t>(by_value)) ++differences;
      if (basis != BASIS_AGE) {
        const std::int32_t days = daycount::day_difference(day1, day2, basis, breakdown);
        if (days != daycount::day_difference(double{1.0} * day1, double{1.0} * day2, basis, breakdown_value)) {
          ++differences;
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
