// YRDIF through the built pelomane module: every basis, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "oracle.h"
#include "support/test_support.h"

namespace {

using test_support::bits;
using test_support::iso;

// The basis text goes to the module unchanged, so case and spelling are tested as a caller would
// send them. The tests compare the result's bits rather than its value, because 0.0 == -0.0 and a
// last-bit error would otherwise pass.
refhost::CallResult yrdif(double date1, double date2, const char* basis) {
  return refhost::Call(date1, date2, basis).invoke(test_support::pelomane().module.entry_point());
}

refhost::CallResult yrdif(double date1, double date2) {
  return refhost::Call(date1, date2).invoke(test_support::pelomane().module.entry_point());
}

// The text must be a date that parse_iso_date accepts, since its result is dereferenced without a
// check.
oracle::chrono::year_month_day civil(const char* text) {
  const auto date = refhost::parse_iso_date(text);
  return oracle::ymd(date->year, static_cast<unsigned>(date->month), static_cast<unsigned>(date->day));
}

// One row of the reference table: the 30/360 and actual day counts, the
// actual/actual split of the ordered span, and the age rounded to six decimals.
struct YrdifRow {
  const char* date1;
  const char* date2;
  // Signed, and counted from date1 to date2, so a reversed row is not simply the negated one:
  // 2021-02-28 to 2021-03-31 is 30, and back again is -32.
  int days_30_360;
  int actual;
  // Common-year and leap-year days of the ordered span, never negative; their sum is the magnitude
  // of actual. 1999-12-01 to 2000-06-01 has 31 days in 1999 and 152 in 2000, 183 in all.
  int common;
  int leap;
  double age_rounded;
};

const YrdifRow YRDIF_ROWS[] = {
    {"2019-01-15", "2020-07-20", 545, 552, 351, 201, 1.509589},
    {"2020-07-20", "2019-01-15", -545, -552, 351, 201, -1.509589},
    {"2021-02-28", "2021-03-31", 30, 31, 31, 0, 0.084932},
    {"2021-03-31", "2021-02-28", -32, -31, 31, 0, -0.084932},
    {"2020-01-31", "2020-02-29", 29, 29, 0, 29, 0.076712},
    {"2020-02-29", "2020-01-31", -30, -29, 0, 29, -0.076712},
    {"2000-02-29", "2001-02-28", 360, 365, 58, 307, 1.0},
    {"2000-02-28", "2001-02-28", 360, 366, 58, 308, 1.0},
    {"2000-02-29", "2004-02-28", 1438, 1460, 1095, 365, 4.0},
    {"2000-02-29", "2004-03-01", 1441, 1462, 1095, 367, 4.002740},
    {"1990-06-15", "2020-06-14", 10799, 10957, 8230, 2727, 29.997260},
    {"1990-06-15", "2020-06-15", 10800, 10958, 8230, 2728, 30.0},
    {"2020-06-15", "1990-06-15", -10800, -10958, 8230, 2728, -30.0},
    {"1999-12-01", "2000-06-01", 180, 183, 31, 152, 0.498630},
    {"2001-03-01", "2004-02-29", 1078, 1095, 1036, 59, 2.997260},
    {"2020-05-05", "2020-05-05", 0, 0, 0, 0, 0.0},
};

TEST(Yrdif, ReferenceTableBitForBit) {
  for (const auto& row : YRDIF_ROWS) {
    SCOPED_TRACE(std::string(row.date1) + " to " + row.date2);
    const double date1 = iso(row.date1);
    const double date2 = iso(row.date2);
    const double sign = date1 > date2 ? -1.0 : 1.0;

    EXPECT_EQ(yrdif(date1, date2, "30/360").bits, bits(row.days_30_360 / 360.0));
    EXPECT_EQ(yrdif(date1, date2, "ACT/360").bits, bits(row.actual / 360.0));
    EXPECT_EQ(yrdif(date1, date2, "ACT/365").bits, bits(row.actual / 365.0));

    // The two quotients are added before the sign is applied, so a reversed span differs in its
    // sign bit alone. For the first row 351/365 + 201/366 is about 1.510824, and the second row is
    // its exact negative.
    const double act_act = date1 == date2 ? 0.0 : (row.common / 365.0 + row.leap / 366.0) * sign;
    EXPECT_EQ(yrdif(date1, date2, "ACT/ACT").bits, bits(act_act));
    if (date1 != date2) {
      // This checks the table's own columns against the oracle, not the module. The oracle gets
      // the earlier date first, so reversed rows swap their dates.
      const auto split = sign > 0 ? oracle::split(civil(row.date1), civil(row.date2))
                                  : oracle::split(civil(row.date2), civil(row.date1));
      EXPECT_EQ(split.common, row.common);
      EXPECT_EQ(split.leap, row.leap);
    }

    const auto age = yrdif(date1, date2, "AGE");
    const double expected_age = date1 == date2 ? 0.0
                                : sign > 0     ? oracle::age(civil(row.date1), civil(row.date2), false)
                                               : oracle::age(civil(row.date2), civil(row.date1), true);
    EXPECT_EQ(age.bits, bits(expected_age));
    // Half a unit of the sixth decimal: the most that rounding the table's age can have moved it.
    EXPECT_NEAR(age.value(), row.age_rounded, 5e-7);
    EXPECT_EQ(age.status, 0);
  }
}

// A start on February 29 completes its year on February 28, even when the end year is a leap year:
// 2000-02-29 gives 4.0 both to 2004-02-28 and to 2004-02-29.
TEST(Yrdif, WholeAgesComeOutExact) {
  struct Case {
    const char* from;
    const char* to;
    double age;
  };
  const Case cases[] = {
      {"2000-02-29", "2001-02-28", 1.0}, {"2000-02-28", "2001-02-28", 1.0},  {"2000-02-29", "2004-02-28", 4.0},
      {"2000-02-29", "2004-02-29", 4.0}, {"1990-06-15", "2020-06-15", 30.0}, {"2020-06-15", "1990-06-15", -30.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yrdif(iso(c.from), iso(c.to), "AGE").bits, bits(c.age)) << c.from << " to " << c.to;
  }
}

TEST(Yrdif, AgeWithinOneLeapYearIsComputedThroughTheMovedEndPoints) {
  // 2000-03-01 to 2000-06-01: start moved to 1999-03-01, end to 2001-06-01, e = 2.
  const auto result = yrdif(iso("2000-03-01"), iso("2000-06-01"), "AGE");
  // The moved span has 306 + 151 = 457 days in 1999 and 2001, and the 366 of 2000. Keep the order
  // of operations: the sum exceeds 2, where doubles are spaced more widely, so low bits of 457/365
  // are lost before 2 is subtracted.
  EXPECT_EQ(result.bits, bits((457.0 / 365.0 + 366.0 / 366.0) - 2.0));
  EXPECT_NE(result.bits, bits(92.0 / 365.0)) << "the last bits differ from ACT/365";
  EXPECT_EQ(yrdif(iso("2000-03-01"), iso("2000-06-01"), "ACT/365").bits, bits(92.0 / 365.0));
}

TEST(Yrdif, ZerosAndTheirSigns) {
  const double day = iso("2021-06-30");
  struct Case {
    const char* basis;
    std::uint64_t equal;
    // The earlier time of the same day comes second: the day count is zero, yet ACT/ACT and AGE
    // still return a negative zero.
    std::uint64_t within_one_day_reversed;
  };
  const Case cases[] = {
      {"30/360", bits(0.0), bits(0.0)},   {"ACT/360", bits(0.0), bits(0.0)}, {"ACT/365", bits(0.0), bits(0.0)},
      {"ACT/ACT", bits(0.0), bits(-0.0)}, {"AGE", bits(0.0), bits(-0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.basis);
    EXPECT_EQ(yrdif(day, day, c.basis).bits, c.equal);
    EXPECT_EQ(yrdif(day + 0.75, day + 0.25, c.basis).bits, c.within_one_day_reversed);
    EXPECT_EQ(yrdif(day + 0.25, day + 0.75, c.basis).bits, bits(0.0));
  }
  EXPECT_EQ(yrdif(day + 0.75, day + 0.25).bits, bits(-0.0));
}

TEST(Yrdif, ReversingTheDatesNegatesAllButThirty360) {
  // The fixed seed makes a failing pair come up again with the same standard library.
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int> date(-138061, 6589335);
  for (int i = 0; i < 20000; ++i) {
    const double a = date(random);
    const double b = date(random);
    for (const char* basis : {"ACT/360", "ACT/365", "ACT/ACT", "AGE"}) {
      const auto forward = yrdif(a, b, basis);
      const auto backward = yrdif(b, a, basis);
      ASSERT_EQ(forward.status, 0);
      // Equal dates give +0.0 in both directions, so there is no sign bit to flip.
      if (a != b) {
        ASSERT_EQ(backward.bits, forward.bits ^ 0x8000000000000000ULL) << a << " " << b << " " << basis;
      }
    }
  }
  // Under 30/360 the count runs from date 1 to date 2 even when date 1 is later.
  EXPECT_EQ(yrdif(iso("2021-02-28"), iso("2021-03-31"), "30/360").bits, bits(30 / 360.0));
  // One month back is -30, and going from day 30 to day 28 takes two more.
  EXPECT_EQ(yrdif(iso("2021-03-31"), iso("2021-02-28"), "30/360").bits, bits(-32 / 360.0));
}

TEST(Yrdif, TwoArgumentsGiveExactlyTheAgeBasis) {
  std::mt19937_64 random(7);
  // Fractional values put times of day into the comparison; the upper bound stays within the last
  // day.
  std::uniform_real_distribution<double> date(-138061.0, 6589335.99);
  for (int i = 0; i < 20000; ++i) {
    const double a = date(random);
    // Every tenth pair is made equal, since two random doubles would hardly ever coincide and the
    // zero result would go untested.
    const double b = i % 10 == 0 ? a : date(random);
    const auto two = yrdif(a, b);
    ASSERT_EQ(two.status, 0);
    ASSERT_EQ(two.bits, yrdif(a, b, "AGE").bits) << a << " " << b;
    ASSERT_EQ(two.bits, yrdif(a, b, "age").bits) << a << " " << b;
  }
}

TEST(Yrdif, AgeMatchesTheIndependentOracleOverTheWholeRange) {
  // The oracle walks every calendar year of a span: fewer samples where the
  // build does not optimise it (coverage and debug builds).
#ifdef __OPTIMIZE__
  constexpr int SAMPLES = 20000;
#else
  constexpr int SAMPLES = 1000;
#endif
  std::mt19937_64 random(1582);
  std::uniform_int_distribution<int> date(-138061, 6589335);
  for (int i = 0; i < SAMPLES; ++i) {
    const int a = date(random);
    const int b = date(random);
    // Equal dates have no ordered span to give the oracle; the reference table and the zeros test
    // cover them.
    if (a == b) continue;
    const auto first = refhost::civil_date(std::min(a, b));
    const auto second = refhost::civil_date(std::max(a, b));
    const auto to_ymd = [](const refhost::CivilDate& d) {
      return oracle::ymd(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
    };
    const double expected = oracle::age(to_ymd(*first), to_ymd(*second), a > b);
    ASSERT_EQ(yrdif(a, b, "AGE").bits, bits(expected)) << a << " " << b;
    // fraction() is taken over the ordered span and has no direction, so the sign is applied here,
    // whereas oracle::age receives it as its last argument.
    const double act_act = oracle::split(to_ymd(*first), to_ymd(*second)).fraction() * (a > b ? -1.0 : 1.0);
    ASSERT_EQ(yrdif(a, b, "ACT/ACT").bits, bits(act_act)) << a << " " << b;
  }
}

}  // namespace
