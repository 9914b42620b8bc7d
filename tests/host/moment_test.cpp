// The one rule for moments: the date value of a day and a time of day is the
// greatest double not after the moment. Checked on its own terms (the day is
// kept, later moments never get earlier values, no double lies between the
// value and the moment) and the even-spacing shortcut against the general
// quotient on every unit from hours to attoseconds.

#include "refhost/moment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using refhost::Ticks;

constexpr Ticks HOURS = 24;
constexpr Ticks MILLISECONDS = 86400000;
constexpr Ticks MICROSECONDS = MILLISECONDS * 1000;
constexpr Ticks NANOSECONDS = MICROSECONDS * 1000;
constexpr Ticks ATTOSECONDS = NANOSECONDS * 1000000000;
const Ticks UNITS[] = {HOURS,
                       86400,
                       MILLISECONDS,
                       MICROSECONDS,
                       NANOSECONDS,
                       NANOSECONDS * 1000,
                       NANOSECONDS * 1000000,
                       ATTOSECONDS,
                       Ticks{1} << 31,
                       refhost::MAX_TICKS_PER_DAY};

// Days where the spacing of doubles changes, and the ends of the usable range.
const std::int64_t DAYS[] = {0,       -1,      1,        -2,      2,       -3,      3,         4,       -4,
                             -5,      1023,    1024,     -1024,   -1025,   -1026,   21549,     -138061, 2097151,
                             2097152, 4194304, -4194305, 6589335, 6589336, 1 << 30, -(1 << 30)};

Ticks draw(std::mt19937_64& random, Ticks below) {
  const Ticks wide = (Ticks{random()} << 64) | random();
  return wide % below;
}

double next_up(double value) { return std::nextafter(value, std::numeric_limits<double>::infinity()); }

TEST(MomentRule, WholeDaysAreTheirOwnValue) {
  for (const std::int64_t day : DAYS) {
    for (const Ticks unit : UNITS) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(refhost::date_value(day, 0, unit)),
                std::bit_cast<std::uint64_t>(static_cast<double>(day)))
          << day;
    }
  }
  // Day 0 at its start is +0.0, never -0.0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(refhost::date_value_of_ticks(0, MICROSECONDS, 0)), 0u);
}

TEST(MomentRule, AMomentKeepsItsDayAndLaterMomentsNeverComeEarlier) {
  std::mt19937_64 random(20261215);
  for (const std::int64_t day : DAYS) {
    for (const Ticks unit : UNITS) {
      std::vector<Ticks> ticks = {0, 1, 2, unit / 2, unit - 2, unit - 1};
      for (int i = 0; i < 200; ++i) ticks.push_back(draw(random, unit));
      std::sort(ticks.begin(), ticks.end());
      double previous = -std::numeric_limits<double>::infinity();
      for (const Ticks t : ticks) {
        const double value = refhost::date_value(day, t, unit);
        ASSERT_EQ(std::floor(value), static_cast<double>(day))
            << "day " << day << " unit " << static_cast<double>(unit);
        ASSERT_GE(value, previous);
        previous = value;
      }
    }
  }
}

TEST(MomentRule, TheShortcutGivesTheGeneralQuotient) {
  std::mt19937_64 random(7);
  for (const Ticks unit : UNITS) {
    for (const std::int64_t day : DAYS) {
      for (int i = 0; i < 300; ++i) {
        const Ticks t = i < 3 ? unit - 1 - static_cast<Ticks>(i) : draw(random, unit);
        const auto n = static_cast<refhost::SignedTicks>(day) * static_cast<refhost::SignedTicks>(unit) +
                       static_cast<refhost::SignedTicks>(t);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(refhost::date_value(day, t, unit)),
                  std::bit_cast<std::uint64_t>(refhost::quotient_toward_past(n, unit)))
            << "day " << day << " unit " << static_cast<double>(unit) << " ticks " << static_cast<double>(t);
      }
    }
  }
}

TEST(MomentRule, NoDoubleLiesBetweenTheValueAndTheMoment) {
  // The moment as one quotient in long double (64 significant bits; the
  // numerator, below 2^64, exact) is close enough to tell it from the double
  // below and the double above in these cases.
  struct Case {
    std::int64_t day;
    Ticks ticks;
    Ticks per_day;
  };
  const Case cases[] = {
      {2570000, 23, MICROSECONDS},                // 23 microseconds after midnight near the year 9000
      {2570000, 81, MICROSECONDS},                // two steps of 2^-31 days
      {6589335, MICROSECONDS - 1, MICROSECONDS},  // the last microsecond of 20000-12-26
      {-1, MICROSECONDS - 1, MICROSECONDS},       // the last microsecond of 1959-12-31
      {0, 1, MICROSECONDS},                       // the first of 1960-01-01
      {-2, 1, NANOSECONDS},
      {-138061, MILLISECONDS / 3, MILLISECONDS},
      {21549, 12345678, MICROSECONDS},
  };
  for (const Case& c : cases) {
    const auto numerator = static_cast<refhost::SignedTicks>(c.day) * static_cast<refhost::SignedTicks>(c.per_day) +
                           static_cast<refhost::SignedTicks>(c.ticks);
    const long double moment = static_cast<long double>(numerator) / static_cast<long double>(c.per_day);
    const double value = refhost::date_value(c.day, c.ticks, c.per_day);
    EXPECT_LE(static_cast<long double>(value), moment) << c.day;
    EXPECT_GT(static_cast<long double>(next_up(value)), moment) << c.day;
  }
}

TEST(MomentRule, TicksBeforeTheEpochDayCountBack) {
  // A tick before the start of the epoch day is the last tick of the day before.
  EXPECT_EQ(refhost::date_value_of_ticks(-1, MICROSECONDS, 3653),
            refhost::date_value(3652, MICROSECONDS - 1, MICROSECONDS));
  EXPECT_EQ(refhost::date_value_of_ticks(-static_cast<refhost::SignedTicks>(MICROSECONDS), MICROSECONDS, 3653), 3652.0);
  EXPECT_EQ(refhost::date_value_of_ticks(static_cast<refhost::SignedTicks>(MICROSECONDS) * 5 + 7, MICROSECONDS, -10),
            refhost::date_value(-5, 7, MICROSECONDS));
  // The general quotient rounds a negative one away from zero.
  EXPECT_EQ(refhost::quotient_toward_past(-1, 3), -std::nextafter(1.0 / 3.0, 1.0));
  EXPECT_EQ(refhost::quotient_toward_past(1, 3), 1.0 / 3.0 < 1.0L / 3.0L ? 1.0 / 3.0 : std::nextafter(1.0 / 3.0, 0.0));
}

// A count of days as a double (R's Date) from another epoch: the greatest
// double not above the exact sum, which long double holds exactly here.
TEST(MomentRule, DaysFromAnotherEpochRoundTowardThePast) {
  const double days[] = {0.0,   1.0,    -1.0,      17911.0,         -3653.0, 0.1, -0.1, 17911.999999999996,
                         1e-10, -1e-10, 2565000.3, -138061.0 + 0.25};
  for (const double d : days) {
    for (const std::int64_t epoch : {std::int64_t{3653}, std::int64_t{0}, std::int64_t{-3653}}) {
      const double value = refhost::date_value_of_days(d, epoch);
      const long double exact = static_cast<long double>(d) + static_cast<long double>(epoch);
      EXPECT_LE(static_cast<long double>(value), exact) << d << " + " << epoch;
      EXPECT_GT(static_cast<long double>(next_up(value)), exact) << d << " + " << epoch;
    }
  }
  // Less than any step of the epoch day: the day itself, or the double below it.
  EXPECT_EQ(refhost::date_value_of_days(1e-300, 3653), 3653.0);
  EXPECT_EQ(refhost::date_value_of_days(-1e-300, 3653), std::nextafter(3653.0, 0.0));
  EXPECT_TRUE(std::isnan(refhost::date_value_of_days(NAN, 3653)));
  EXPECT_EQ(refhost::date_value_of_days(INFINITY, 3653), INFINITY);
}

// Seconds as a double (R's POSIXct) on a wall clock ahead of UTC: the same
// value as the moment's ticks give, and within its own day.
TEST(MomentRule, SecondsFromAnotherEpochAreTheirMoment) {
  // 2019-01-15 13:45:30.25 UTC, read in UTC and nine hours ahead.
  const double seconds = 1547559930.25;
  EXPECT_EQ(refhost::date_value_of_seconds(seconds, 0.0, 3653),
            refhost::date_value(3653 + 17911, 49530 * 4 + 1, 86400 * 4));
  EXPECT_EQ(refhost::date_value_of_seconds(seconds, 9 * 3600.0, 3653),
            refhost::date_value(3653 + 17911, (49530 + 9 * 3600) * 4 + 1, 86400 * 4));
  EXPECT_EQ(refhost::date_value_of_seconds(seconds, 11 * 3600.0, 3653),
            refhost::date_value(3653 + 17912, (49530 + 11 * 3600 - 86400) * 4 + 1, 86400 * 4));
  // A moment before the epoch counts back; a tiny one is floored, never later.
  EXPECT_EQ(refhost::date_value_of_seconds(-0.5, 0.0, 3653), refhost::date_value(3652, 86400 * 2 - 1, 86400 * 2));
  EXPECT_LE(refhost::date_value_of_seconds(1e-30, 0.0, 3653), 3653.0 + 1e-30);
  EXPECT_GE(refhost::date_value_of_seconds(1e-30, 0.0, 3653), 3653.0);
  EXPECT_TRUE(std::isnan(refhost::date_value_of_seconds(NAN, 0.0, 3653)));
  EXPECT_TRUE(std::isnan(refhost::date_value_of_seconds(0.0, NAN, 3653)));
}

// The 64-bit form of a unit fixed when compiled gives the general form's bits,
// the ends of the int64 range included.
template <std::int64_t PER_DAY>
void expect_the_general_form() {
  std::mt19937_64 random(PER_DAY);
  std::vector<std::int64_t> ticks = {0,
                                     1,
                                     -1,
                                     PER_DAY,
                                     -PER_DAY,
                                     PER_DAY - 1,
                                     -PER_DAY + 1,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min() + 1};
  for (int i = 0; i < 20000; ++i) ticks.push_back(static_cast<std::int64_t>(random()) >> (random() % 40));
  for (const std::int64_t t : ticks) {
    for (const std::int64_t epoch : {std::int64_t{3653}, std::int64_t{0}}) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(refhost::date_value_of_ticks<PER_DAY>(t, epoch)),
                std::bit_cast<std::uint64_t>(refhost::date_value_of_ticks(t, PER_DAY, epoch)))
          << t << " of " << PER_DAY << " a day";
    }
  }
}

// Beyond 2^53 days the doubles are whole numbers further apart than a day:
// a moment there, whole day or not, takes the greatest double not after it.
TEST(MomentRule, DaysBeyondTheExactIntegersRoundTowardThePast) {
  constexpr std::int64_t EXACT = std::int64_t{1} << 53;
  for (const std::int64_t day :
       {EXACT + 1, EXACT + 3, (std::int64_t{1} << 60) + 5, -EXACT - 3, std::numeric_limits<std::int64_t>::max() / 24}) {
    for (const Ticks ticks : {Ticks{0}, HOURS / 2, HOURS - 1}) {
      const double value = refhost::date_value(day, ticks, HOURS);
      const auto moment = static_cast<refhost::SignedTicks>(day) * static_cast<refhost::SignedTicks>(HOURS) +
                          static_cast<refhost::SignedTicks>(ticks);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                std::bit_cast<std::uint64_t>(refhost::quotient_toward_past(moment, HOURS)))
          << day << " and " << static_cast<std::uint64_t>(ticks) << " hours";
      EXPECT_LE(static_cast<long double>(value), static_cast<long double>(day) + static_cast<long double>(ticks) / 24)
          << day;
    }
  }
}

TEST(MomentRule, SixtyFourBitTicksGiveTheGeneralFormsBits) {
  expect_the_general_form<24>();
  expect_the_general_form<86400>();
  expect_the_general_form<86400000>();
  expect_the_general_form<86400000000>();
  expect_the_general_form<86400000000000>();
  expect_the_general_form<86400000000000000>();
}

}  // namespace
