// DATDIF through the built pelocrim module.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "support/test_support.h"

namespace {

using test_support::bits;
using test_support::iso;

// Sends pairs of dates and a basis text through the entry point of pelocrim and checks the day
// counts against a fixed table, zero, counts worked out here and the missing value. Each test goes
// through this helper, which builds a new call per evaluation, so no argument carries over.
// Results are compared as raw bits where the sign of zero matters and as values where it must not.
refhost::CallResult datdif(double date1, double date2, const char* basis) {
  return refhost::Call(date1, date2, basis).invoke(test_support::pelocrim().module.entry_point());
}

TEST(Datdif, ReferenceTableBitForBit) {
  struct Row {
    const char* date1;
    const char* date2;
    int days_30_360;
    int actual;
  };
  // The 30/360 column counts months of 30 days: 2019-01-15 to 2020-07-20 is 360 + 6 * 30 + 5 =
  // 545. A start on the last day of February counts as day 30, so from 2000-02-29 the end
  // 2004-02-28 gives 1440 - 2 = 1438 and 2004-02-29 gives 1440.
  const Row rows[] = {
      {"2019-01-15", "2020-07-20", 545, 552},   {"2020-07-20", "2019-01-15", -545, -552},
      {"2021-02-28", "2021-03-31", 30, 31},     {"2021-03-31", "2021-02-28", -30, -31},
      {"2020-01-31", "2020-02-29", 29, 29},     {"2020-02-29", "2020-01-31", -29, -29},
      {"2000-02-29", "2001-02-28", 360, 365},   {"2000-02-29", "2004-02-28", 1438, 1460},
      {"2000-02-29", "2004-02-29", 1440, 1461}, {"1990-06-15", "2020-06-15", 10800, 10958},
      {"2020-05-05", "2020-05-05", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.date1) + " to " + row.date2);
    const double date1 = iso(row.date1);
    const double date2 = iso(row.date2);
    const auto thirty = datdif(date1, date2, "30/360");
    EXPECT_EQ(thirty.status, 0);
    EXPECT_EQ(thirty.bits, bits(row.days_30_360));
    for (const char* basis : {"ACT/ACT", "ACT/360", "ACT/365", "ACTUAL", "actual/actual"}) {
      EXPECT_EQ(datdif(date1, date2, basis).bits, bits(row.actual)) << basis;
    }
  }
}

TEST(Datdif, ZeroIsAlwaysPositive) {
  const double day = iso("2021-06-30");
  for (const char* basis : {"30/360", "ACT/ACT", "ACT/360", "ACT/365"}) {
    EXPECT_EQ(datdif(day, day, basis).bits, bits(0.0)) << basis;
    // Both times fall on one day, so the fractions have to go before the subtraction. A negated
    // zero would pass a comparison of values but fails this one of bits.
    EXPECT_EQ(datdif(day + 0.75, day + 0.25, basis).bits, bits(0.0)) << basis;
    EXPECT_EQ(datdif(day + 0.25, day + 0.75, basis).bits, bits(0.0)) << basis;
  }
}

TEST(Datdif, CountsTheCalendarsDaysAndNegatesExactlyWhenReversed) {
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> date(-138061.0, 6589335.99);
  for (int i = 0; i < 50000; ++i) {
    const double a = date(random);
    const double b = date(random);
    // Dates below zero need the floor, not truncation: -0.5 belongs to day -1.
    const double days = std::floor(b) - std::floor(a);
    for (const char* basis : {"ACT/ACT", "ACT/365", "30/360"}) {
      const auto forward = datdif(a, b, basis);
      const auto backward = datdif(b, a, basis);
      ASSERT_EQ(forward.status, 0);
      ASSERT_EQ(forward.value(), std::trunc(forward.value())) << "a whole number";
      // Compared as values because two dates on one day give zero both ways, and -0.0 equals 0.0.
      ASSERT_EQ(backward.value(), -forward.value()) << a << " " << b << " " << basis;
      if (basis[0] == 'A') {
        ASSERT_EQ(forward.value(), days) << a << " " << b << " " << basis;
      }
    }
  }
}

TEST(Datdif, AgeIsNoBasisHereUnlessTheTextAlsoHas360) {
  const double a = iso("2019-01-15");
  const double b = iso("2020-07-20");
  for (const char* basis : {"AGE", "age"}) {
    const auto result = datdif(a, b, basis);
    EXPECT_EQ(result.status, 120836) << basis;
    EXPECT_TRUE(result.missing()) << basis;
  }
  EXPECT_EQ(datdif(a, b, "AGE/360").bits, bits(545.0));
}

}  // namespace
