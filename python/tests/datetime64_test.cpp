// The conversion of numpy's datetime64 values to host date values, without
// Python: each unit's row of the table, and the values of each unit against
// the host's calendar.
#include "datetime64.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/argument_block.h"
#include "refhost/calendar.h"

namespace {

using pelo::DateUnit;

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

double day_of(std::int32_t year, std::int32_t month, std::int32_t day) {
  return static_cast<double>(*refhost::day_number({year, month, day}));
}

// One row per unit, at its code, with numpy's name; the units of a day and
// finer have the ticks a day of them holds, and their converter reads that
// many ticks as a day.
TEST(Datetime64, EveryUnitHasItsRow) {
  const std::vector<std::string> numpy_names = {"Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns", "ps", "fs", "as"};
  const auto units = pelo::date_units();
  // Host date values, the datetime64 units, then day numbers held as int64 and as float32.
  ASSERT_EQ(units.size(), numpy_names.size() + 3);
  EXPECT_EQ(units[0].unit, DateUnit::day_number);
  EXPECT_EQ(units[0].name, nullptr);
  for (const DateUnit unit : {DateUnit::int64_day_number, DateUnit::float32_day_number}) {
    const pelo::DateUnitRow& row = units[static_cast<std::size_t>(unit)];
    EXPECT_EQ(row.unit, unit);
    EXPECT_EQ(row.name, nullptr);
    EXPECT_EQ(row.ticks_per_day, 0u);
  }
  const std::int64_t whole[] = {0, -138061, 6589335, std::numeric_limits<std::int64_t>::min(),
                                (std::int64_t{1} << 53) + 1};
  std::uint64_t converted[std::size(whole)];
  units[static_cast<std::size_t>(DateUnit::int64_day_number)].convert(
      reinterpret_cast<const unsigned char*>(whole), sizeof(std::int64_t), std::size(whole), converted);
  for (std::size_t i = 0; i < std::size(whole); ++i) EXPECT_EQ(converted[i], bits(static_cast<double>(whole[i])));
  const float small[] = {0.5F, -0.25F, 6589335.0F, std::numeric_limits<float>::quiet_NaN()};
  std::uint64_t from_small[std::size(small)];
  units[static_cast<std::size_t>(DateUnit::float32_day_number)].convert(reinterpret_cast<const unsigned char*>(small),
                                                                        sizeof(float), std::size(small), from_small);
  for (std::size_t i = 0; i + 1 < std::size(small); ++i) EXPECT_EQ(from_small[i], bits(static_cast<double>(small[i])));
  EXPECT_EQ(from_small[3], frame::MISSING_VALUE_BITS);
  refhost::Ticks per_day = 1;
  const int per_finer_unit[] = {24, 60, 60, 1000, 1000, 1000, 1000, 1000, 1000};
  const double epoch = day_of(1970, 1, 1);
  for (std::size_t k = 1; k <= numpy_names.size(); ++k) {
    const pelo::DateUnitRow& row = units[k];
    EXPECT_EQ(static_cast<std::size_t>(row.unit), k);
    ASSERT_NE(row.name, nullptr);
    EXPECT_EQ(row.name, numpy_names[k - 1]);
    EXPECT_EQ(pelo::find_date_unit(static_cast<int>(k)), &row);
    if (row.unit < DateUnit::days) {
      EXPECT_EQ(row.ticks_per_day, 0u) << row.name;
      continue;
    }
    if (row.unit > DateUnit::days) per_day *= static_cast<refhost::Ticks>(per_finer_unit[k - 5]);
    EXPECT_TRUE(row.ticks_per_day == per_day) << row.name;
    // Two days after the epoch, or where a day's ticks pass an int64, 2^-20 of a day.
    const bool fits = per_day <= static_cast<refhost::Ticks>(std::numeric_limits<std::int64_t>::max() / 2);
    const auto ticks = static_cast<std::int64_t>(fits ? per_day * 2 : per_day >> 20);
    EXPECT_EQ(bits(pelo::date_value_of(ticks, row.unit)), bits(fits ? epoch + 2 : epoch + std::ldexp(1.0, -20)))
        << row.name;
  }
  EXPECT_EQ(pelo::find_date_unit(-1), nullptr);
  EXPECT_EQ(pelo::find_date_unit(static_cast<int>(units.size())), nullptr);
  EXPECT_EQ(pelo::DATETIME64_EPOCH_DAY, static_cast<std::int64_t>(epoch));
}

// datetime64 values to host date values, unit by unit.
TEST(Datetime64, FromDatetimeTicks) {
  constexpr std::int64_t NAT = std::numeric_limits<std::int64_t>::min();
  const double epoch = day_of(1970, 1, 1);
  const double missing = std::bit_cast<double>(frame::MISSING_VALUE_BITS);
  const std::int64_t ns_per_day = 86400LL * 1000 * 1000 * 1000;
  struct Case {
    std::int64_t ticks;
    DateUnit unit;
    double expected;
  };
  const Case cases[] = {
      {0, DateUnit::days, epoch},
      {-3653, DateUnit::days, 0.0},
      {50, DateUnit::years, day_of(2020, 1, 1)},
      {-1, DateUnit::months, day_of(1969, 12, 1)},
      {601, DateUnit::months, day_of(2020, 2, 1)},
      {40000, DateUnit::years, missing},
      {NAT, DateUnit::years, missing},
      {NAT, DateUnit::nanoseconds, missing},
      {NAT, DateUnit::days, missing},
      {1, DateUnit::weeks, epoch + 7},
      {36, DateUnit::hours, epoch + 1.5},
      {-6, DateUnit::hours, epoch - 0.25},
      // A nanosecond before a day is too little to show beside 3653: the
      // greatest double below the day stands for it.
      {-1, DateUnit::nanoseconds, std::nextafter(epoch, 0.0)},
      {12 * 3600 * 1000LL, DateUnit::milliseconds, epoch + 0.5},
      {-2700LL * 1000 * 1000 * 1000 * 1000 * 1000, DateUnit::femtoseconds, epoch - 1.0 / 32},
      {-1, DateUnit::attoseconds, std::nextafter(epoch, 0.0)},
      {ns_per_day / 4 * 1000, DateUnit::picoseconds, epoch + 0.25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(pelo::date_value_of(c.ticks, c.unit)), bits(c.expected))
        << c.ticks << " in unit " << static_cast<int>(c.unit);
  }
}

TEST(Datetime64, TheLastTickOfADayStaysInThatDay) {
  const double last_day = day_of(20000, 12, 25);
  const std::int64_t ns_per_day = 86400LL * 1000 * 1000 * 1000;
  const std::int64_t us_per_day = 86400LL * 1000 * 1000;
  // The nanosecond range ends in 2262; microseconds reach the end of the host's range.
  const auto days_since_epoch = static_cast<std::int64_t>(last_day - day_of(1970, 1, 1));
  const double from_us = pelo::date_value_of(days_since_epoch * us_per_day + us_per_day - 1, DateUnit::microseconds);
  EXPECT_EQ(std::floor(from_us), last_day);
  EXPECT_LT(from_us, last_day + 1);
  const double from_ns = pelo::date_value_of(100000 * ns_per_day - 1, DateUnit::nanoseconds);
  EXPECT_EQ(std::floor(from_ns), day_of(1970, 1, 1) + 99999);
}

TEST(Datetime64, NaNOfAnyPayloadIsTheMissingValue) {
  EXPECT_EQ(pelo::date_value_bits(std::numeric_limits<double>::quiet_NaN()), frame::MISSING_VALUE_BITS);
  EXPECT_EQ(pelo::date_value_bits(-std::numeric_limits<double>::quiet_NaN()), frame::MISSING_VALUE_BITS);
  EXPECT_EQ(pelo::date_value_bits(-0.0), bits(-0.0));
  EXPECT_EQ(pelo::date_value_bits(std::numeric_limits<double>::infinity()),
            bits(std::numeric_limits<double>::infinity()));
}

}  // namespace
