#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "daycount/argument_checks.h"
#include "frame/argument_block.h"

// Pairs of date values (as bit patterns) that a bulk evaluation must give the
// module's bits for: every pair of the boundary values below, then random
// pairs of usable values (whole days and fractions, 1582 to 20000, either
// order), near-equal pairs in both orders (one double step apart, within a day
// and across midnight), and unusable values among them.
namespace test_support {

struct ColumnCases {
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> second;
};

// The values at and around every edge: the ends of the usable range, zero of
// both signs, month ends and leap days, infinities, the missing value and
// other NaNs with payloads of both signs, quiet and signalling.
inline std::vector<std::uint64_t> boundary_date_bits() {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      daycount::DATE_MIN,
      std::nextafter(daycount::DATE_MIN, -inf),
      std::nextafter(daycount::DATE_MIN, inf),
      daycount::DATE_MIN - 0.5,
      daycount::DATE_MIN - 1.0,
      daycount::DATE_LIMIT,
      std::nextafter(daycount::DATE_LIMIT, -inf),
      daycount::DATE_LIMIT - 1.0,
      daycount::DATE_LIMIT - 0.25,
      daycount::DATE_LIMIT + 1.0,
      0.0,
      -0.0,
      std::nextafter(0.0, inf),
      std::nextafter(0.0, -inf),
      0.5,
      -0.5,
      -1.0,
      14669.0,   // 2000-02-29
      14668.0,   // 2000-02-28
      14670.0,   // 2000-03-01
      22339.0,   // 2021-02-28
      22370.0,   // 2021-03-31
      22309.0,   // 2021-01-29
      21564.0,   // 2019-01-15
      22116.75,  // 2020-07-20, in the day
      -21856.0,  // 1900-02-28
      -21855.0,  // 1900-03-01
      1e300,
      -1e300,
      inf,
      -inf,
  };
  std::vector<std::uint64_t> all;
  for (const double v : values) all.push_back(std::bit_cast<std::uint64_t>(v));
  for (const std::uint64_t nan :
       {frame::MISSING_VALUE_BITS, std::uint64_t{0x7FF8000000000000}, std::uint64_t{0xFFF8000000000000},
        std::uint64_t{0x7FF0000000000001}, std::uint64_t{0xFFF4000000000ABC}, std::uint64_t{0x7FF7FFFFFFFFFFFF}}) {
    all.push_back(nan);
  }
  return all;
}

inline ColumnCases column_cases(std::size_t random_pairs, std::uint64_t seed) {
  ColumnCases cases;
  const std::vector<std::uint64_t> edges = boundary_date_bits();
  for (const std::uint64_t a : edges) {
    for (const std::uint64_t b : edges) {
      cases.first.push_back(a);
      cases.second.push_back(b);
    }
  }
  std::mt19937_64 random(seed);
  const auto usable = [&random]() {
    const auto day = static_cast<double>(static_cast<std::int64_t>(
                         random() % static_cast<std::uint64_t>(daycount::DATE_LIMIT - daycount::DATE_MIN))) +
                     daycount::DATE_MIN;
    switch (random() % 4) {
      case 0:
        return day + static_cast<double>(random() % 1024) / 1024.0;  // a time of day
      case 1:
        return std::nextafter(day + 1.0, day);  // the last value of the day
      default:
        return day;
    }
  };
  const auto push = [&cases](double a, double b) {
    cases.first.push_back(std::bit_cast<std::uint64_t>(a));
    cases.second.push_back(std::bit_cast<std::uint64_t>(b));
  };
  for (std::size_t i = 0; i < random_pairs; ++i) {
    const double a = usable();
    switch (i % 8) {
      case 0: {  // near-equal, both orders: one step apart, within a day or across midnight
        const double b = std::nextafter(a, (i & 8) != 0 ? -HUGE_VAL : HUGE_VAL);
        push(a, b);
        push(b, a);
        break;
      }
      case 1: {  // the same day, both orders
        const double b = std::floor(a) + 0.5;
        push(a, b);
        push(b, a);
        break;
      }
      case 2: {  // within a few years, where month ends and leap days meet
        const double b = a + static_cast<double>(static_cast<std::int64_t>(random() % 3000) - 1500);
        push(a, b);
        break;
      }
      case 3: {  // an unusable value on either side
        const std::vector<std::uint64_t>& pick = edges;
        const double b = std::bit_cast<double>(pick[random() % pick.size()]);
        if ((i & 8) != 0) {
          push(a, b);
        } else {
          push(b, a);
        }
        break;
      }
      default:
        push(a, usable());
    }
  }
  return cases;
}

}  // namespace test_support
