#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calendar_oracle.h"
#include "daycount/day_counts.h"

namespace {

using daycount_test::Date;
using daycount_test::to_string;

struct Split {
  std::int32_t total;
  double fraction;
};

Split split(const Date& first, const Date& second) {
  Split result{};
  daycount::split_actual_days(first.m, first.d, first.y, second.m, second.d, second.y, &result.total, &result.fraction);
  return result;
}

double fraction_of(std::int32_t common, std::int32_t leap) {
  return static_cast<double>(common) / 365.0 + static_cast<double>(leap) / 366.0;
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The year-by-year definition of the split: the head of the first year, then
// each whole year one at a time, then the tail of the last year, each into the
// accumulator of its own year's kind. Head and tail are supplied by the caller.
struct Accumulated {
  std::int32_t common = 0;
  std::int32_t leap = 0;

  void add(std::int32_t year, std::int32_t days) { (daycount_test::chrono_is_leap(year) ? leap : common) += days; }
};

Accumulated year_by_year(std::int32_t y1, std::int32_t y2, std::int32_t head_or_span, std::int32_t tail) {
  Accumulated sums;
  if (y1 == y2) {
    sums.add(y1, head_or_span);
    return sums;
  }
  sums.add(y1, head_or_span);
  for (std::int32_t y = y1 + 1; y <= y2 - 1; ++y) {
    sums.add(y, daycount_test::chrono_is_leap(y) ? 366 : 365);
  }
  sums.add(y2, tail);
  return sums;
}

// --- known spans --------------------------------------------------------------------

TEST(SplitActualDays, KnownSpans) {
  struct Row {
    Date first;
    Date second;
    std::int32_t common;
    std::int32_t leap;
    std::int32_t total;
    double rounded;  // the fraction to six decimals
  };
  const Row rows[] = {
      {{2019, 1, 15}, {2020, 7, 20}, 351, 201, 552, 1.510824},
      {{2000, 2, 29}, {2001, 2, 28}, 58, 307, 365, 0.997702},
      {{2000, 2, 28}, {2001, 2, 28}, 58, 308, 366, 1.000434},
      {{1999, 12, 1}, {2000, 6, 1}, 31, 152, 183, 0.500232},
      {{2001, 3, 1}, {2004, 2, 29}, 1036, 59, 1095, 2.999558},
      {{2000, 2, 29}, {2004, 2, 29}, 1095, 366, 1461, 4.0},
      {{1999, 3, 1}, {2001, 6, 1}, 457, 366, 823, 2.252055},
      {{1990, 6, 15}, {2020, 6, 15}, 8230, 2728, 10958, 30.001497},
      {{2020, 1, 31}, {2020, 2, 29}, 0, 29, 29, 0.079235},
      {{2021, 2, 28}, {2021, 3, 31}, 31, 0, 31, 0.084932},
      {{2019, 12, 31}, {2020, 1, 1}, 1, 0, 1, 0.002740},
      {{2020, 12, 31}, {2021, 1, 1}, 0, 1, 1, 0.002732},
      {{2020, 1, 1}, {2021, 1, 1}, 0, 366, 366, 1.0},
      {{2021, 1, 1}, {2022, 1, 1}, 365, 0, 365, 1.0},
      {{2000, 1, 1}, {2100, 1, 1}, 27375, 9150, 36525, 100.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(to_string(row.first) + " to " + to_string(row.second));
    const Split result = split(row.first, row.second);
    EXPECT_EQ(result.total, row.total);
    EXPECT_EQ(bits(result.fraction), bits(fraction_of(row.common, row.leap)));
    EXPECT_NEAR(result.fraction, row.rounded, 5e-7);
  }
}

TEST(SplitActualDays, FromFirstOfJanuaryCountsWholeYearsExactly) {
  // 1 January to 1 January gives exactly the number of years, whatever the
  // leap years in between: every start year of the usable range, several spans.
  for (std::int32_t y1 = 1582; y1 < 20000; ++y1) {
    for (const std::int32_t years : {1, 2, 3, 4, 5, 99, 100, 101, 400, 401, 4000}) {
      const std::int32_t y2 = y1 + years;
      if (y2 > 20000) {
        continue;
      }
      const Split result = split({y1, 1, 1}, {y2, 1, 1});
      if (result.fraction != static_cast<double>(years)) {
        ADD_FAILURE() << y1 << " + " << years << " years: " << result.fraction;
        return;
      }
    }
  }
}

// --- the usable range, sampled ------------------------------------------------------

TEST(SplitActualDays, MillionRandomSpansAgreeWithTheYearByYearDefinition) {
  using namespace std::chrono;
  // Running sums of the whole-year contributions, built one year at a time,
  // stand for the per-span loop: the days of whole years y1+1 .. y2-1 are the
  // difference of two running sums. This keeps a million spans fast.
  constexpr std::int32_t FIRST_YEAR = 1581;
  constexpr std::int32_t LAST_YEAR = 20001;
  std::vector<Accumulated> running(static_cast<std::size_t>(LAST_YEAR - FIRST_YEAR + 1));
  Accumulated sums;
  for (std::int32_t y = FIRST_YEAR; y <= LAST_YEAR; ++y) {
    sums.add(y, daycount_test::chrono_is_leap(y) ? 366 : 365);
    running[static_cast<std::size_t>(y - FIRST_YEAR)] = sums;
  }
  const auto through = [&](std::int32_t y) { return running[static_cast<std::size_t>(y - FIRST_YEAR)]; };

  std::mt19937_64 generator(0x5EEDDA7EULL);
  std::uniform_int_distribution<std::int32_t> any_day(daycount_test::FIRST_USABLE_DAY, daycount_test::LAST_USABLE_DAY);
  std::int64_t failures = 0;
  for (int sample = 0; sample < 1'000'000; ++sample) {
    std::int32_t a = any_day(generator);
    std::int32_t b = any_day(generator);
    if (a == b) {
      continue;
    }
    if (a > b) {
      std::swap(a, b);
    }
    const Date first = daycount_test::date_of_day(a);
    const Date second = daycount_test::date_of_day(b);

    Accumulated expected;
    if (first.y == second.y) {
      expected.add(first.y, b - a);
    } else {
      const std::int32_t head = daycount_test::day_number_of({first.y + 1, 1, 1}) - a;
      const std::int32_t tail = b - daycount_test::day_number_of({second.y, 1, 1});
      expected.add(first.y, head);
      if (second.y - first.y > 1) {
        const Accumulated upto = through(second.y - 1);
        const Accumulated before = through(first.y);
        expected.common += upto.common - before.common;
        expected.leap += upto.leap - before.leap;
      }
      expected.add(second.y, tail);
    }

    const Split result = split(first, second);
    const std::int32_t actual = daycount::actual_days(first.y, first.m, first.d, second.y, second.m, second.d);
    if (result.total != b - a || result.total != actual ||
        bits(result.fraction) != bits(fraction_of(expected.common, expected.leap))) {
      if (++failures <= 5) {
        ADD_FAILURE() << to_string(first) << " to " << to_string(second) << ": total " << result.total << " (days "
                      << b - a << ", actual_days " << actual << "), fraction " << result.fraction << " instead of "
                      << fraction_of(expected.common, expected.leap);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// --- years of either sign, far outside the usable range -----------------------------

// Compares the routine with the per-span loop for one pair of dates. Head and
// tail are differences of day_ordinal, as the routine defines them for every
// year (below year 1 the ordinal's truncating quotients are part of that
// definition; above it they are checked against the calendar elsewhere).
bool agrees_with_loop(const Date& first, const Date& second) {
  const auto ordinal = [](const Date& date) { return daycount::day_ordinal(date.y, date.m, date.d); };
  const Accumulated expected = first.y == second.y
                                   ? year_by_year(first.y, second.y, ordinal(second) - ordinal(first), 0)
                                   : year_by_year(first.y, second.y, ordinal({first.y + 1, 1, 1}) - ordinal(first),
                                                  ordinal(second) - ordinal({second.y, 1, 1}));
  const Split result = split(first, second);
  const bool same = result.total == expected.common + expected.leap &&
                    bits(result.fraction) == bits(fraction_of(expected.common, expected.leap));
  if (!same) {
    ADD_FAILURE() << to_string(first) << " to " << to_string(second) << ": total " << result.total << " fraction "
                  << result.fraction << ", loop gives common " << expected.common << " leap " << expected.leap;
  }
  return same;
}

TEST(SplitActualDays, ClosedFormMatchesTheLoopAroundYearZero) {
  // Every start year of a full 400-year cycle on each side of year 0, with
  // every span up to 402 years: all positions of the whole years relative to
  // the leap-year cycle, across the change of sign.
  for (std::int32_t y1 = -401; y1 <= 401; ++y1) {
    for (std::int32_t y2 = y1; y2 <= y1 + 402; ++y2) {
      const Date first{y1, 6, 15};
      const Date second{y2, y2 == y1 ? 9 : 3, 1};
      if (!agrees_with_loop(first, second)) {
        return;
      }
    }
  }
}

TEST(SplitActualDays, ClosedFormMatchesTheLoopForLargeYearsOfEitherSign) {
  std::mt19937_64 generator(20000);
  std::uniform_int_distribution<std::int32_t> any_year(-20000, 20000);
  std::uniform_int_distribution<std::int32_t> any_month(1, 12);
  std::uniform_int_distribution<std::int32_t> any_day(1, 28);
  for (int sample = 0; sample < 5'000; ++sample) {
    std::int32_t y1 = any_year(generator);
    std::int32_t y2 = any_year(generator);
    if (y1 > y2) {
      std::swap(y1, y2);
    }
    const Date first{y1, any_month(generator), any_day(generator)};
    const Date second{y2, any_month(generator), any_day(generator)};
    if (y1 == y2 && (first.m > second.m || (first.m == second.m && first.d >= second.d))) {
      continue;
    }
    if (!agrees_with_loop(first, second)) {
      return;
    }
  }
}

// --- where the total is the actual day count ----------------------------------------

TEST(SplitActualDays, TotalIsTheActualDaysWhereverTheShortcutHolds) {
  // Every pair of years from a 400-year cycle before 0 to one after, the
  // second from two years before the first to 403 after, at dates on both
  // sides of the leap day: where the shortcut holds the totals must agree.
  const Date firsts[] = {{0, 1, 31}, {0, 2, 29}, {0, 6, 15}, {0, 12, 31}};
  const Date seconds[] = {{0, 1, 1}, {0, 2, 28}, {0, 3, 1}, {0, 9, 30}};
  std::int64_t differing_outside = 0;
  for (std::int32_t y1 = -401; y1 <= 401; ++y1) {
    for (std::int32_t y2 = y1 - 2; y2 <= y1 + 403; ++y2) {
      for (const Date& f : firsts) {
        for (const Date& s : seconds) {
          const Date first{y1, f.m, f.m == 2 && !daycount::is_leap_year(y1) ? 28 : f.d};
          const Date second{y2, s.m, s.d};
          if (y1 == y2 && (first.m > second.m || (first.m == second.m && first.d >= second.d))) continue;
          const bool equal = split(first, second).total ==
                             daycount::actual_days(first.y, first.m, first.d, second.y, second.m, second.d);
          if (daycount::split_total_is_actual_days(y1, y2)) {
            ASSERT_TRUE(equal) << to_string(first) << " to " << to_string(second);
          } else if (!equal) {
            ++differing_outside;
          }
        }
      }
    }
  }
  // Outside it the totals do differ, or the shortcut would be needlessly narrow.
  EXPECT_GT(differing_outside, 0);
}

TEST(SplitActualDays, ShortcutBoundaries) {
  struct Row {
    Date first;
    Date second;
    bool shortcut;
    std::int32_t total;   // the split's
    std::int32_t actual;  // actual_days
  };
  const Row rows[] = {
      // From year 0 on: any span.
      {{0, 6, 15}, {2, 3, 1}, true, 624, 624},
      {{0, 6, 15}, {1600, 3, 1}, true, 584282, 584282},
      // From a common year below 0 over a whole year: the ordinal's truncated
      // quotients there count one leap day fewer than the split's leap years.
      {{-1, 6, 15}, {1, 3, 1}, false, 625, 624},
      {{-100, 6, 15}, {1, 3, 1}, false, 36784, 36783},
      {{-401, 6, 15}, {1, 3, 1}, false, 146722, 146721},
      // From a leap year below 0 the two agree, though the shortcut is not taken.
      {{-4, 6, 15}, {1, 3, 1}, false, 1720, 1720},
      // Equal or consecutive years of either sign: no whole year between.
      {{-1, 6, 15}, {0, 3, 1}, true, 259, 259},
      {{-2, 6, 15}, {-2, 9, 30}, true, 107, 107},
      {{-400, 2, 29}, {-399, 1, 1}, true, 306, 306},
      // A breakdown that runs backwards: the head and tail leave out the years between.
      {{5, 6, 15}, {4, 3, 1}, false, 260, -471},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(to_string(row.first) + " to " + to_string(row.second));
    EXPECT_EQ(daycount::split_total_is_actual_days(row.first.y, row.second.y), row.shortcut);
    EXPECT_EQ(split(row.first, row.second).total, row.total);
    EXPECT_EQ(daycount::actual_days(row.first.y, row.first.m, row.first.d, row.second.y, row.second.m, row.second.d),
              row.actual);
  }
}

}  // namespace
