#include "refhost/moment.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace refhost {
namespace {

int bit_width(Ticks value) noexcept {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(value));
}

// 2^e as a double, for a normal power (-1022 <= e <= 1023): multiplying by it
// is exact, and cheaper than a call of ldexp.
double power_of_two(int e) noexcept { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + e) << 52); }

// Significant bits of a double, and the integers below which every one is a double.
constexpr int PRECISION = 53;
constexpr std::uint64_t EXACT_INTEGERS = std::uint64_t{1} << PRECISION;
// Bits brought down at a time in the long division: the remainder is below the
// divisor (at most 2^80), so the shifted remainder stays below 2^120.
constexpr int STEP = 40;

}  // namespace

double quotient_toward_past(SignedTicks n, Ticks d) noexcept {
  const bool negative = n < 0;
  const Ticks a = negative ? Ticks{0} - static_cast<Ticks>(n) : static_cast<Ticks>(n);
  if (a == 0) return 0.0;
  // |n| / d = (m + r / d) * 2^exponent, m taken to 53 significant bits by long
  // division (or cut down to them), r the remainder.
  Ticks m = a / d;
  Ticks r = a % d;
  int exponent = 0;
  bool inexact = false;
  if (const int width = bit_width(m); width > PRECISION) {
    exponent = width - PRECISION;
    inexact = (m & ((Ticks{1} << exponent) - 1)) != 0 || r != 0;
    m >>= exponent;
  } else {
    while (r != 0 && bit_width(m) < PRECISION) {
      const int step = m == 0 ? STEP : std::min(STEP, PRECISION - bit_width(m));
      r <<= step;
      m = (m << step) | (r / d);
      r %= d;
      exponent -= step;
    }
    inexact = r != 0;
  }
  // Toward the past: a positive quotient is cut, a negative one that lost
  // anything moves one step further from zero (m may become 2^53, still exact).
  if (negative && inexact) m += 1;
  const double magnitude = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(m)), exponent);
  return negative ? -magnitude : magnitude;
}

double date_value(std::int64_t day, Ticks ticks, Ticks ticks_per_day) noexcept {
  // A whole day is its own value while days are exact doubles (up to 2^53).
  constexpr std::int64_t EXACT_DAYS = std::int64_t{1} << PRECISION;
  if (ticks == 0 && day <= EXACT_DAYS && day >= -EXACT_DAYS) return static_cast<double>(day);
  // From day 1 on and up to day -2, the doubles of [day, day + 1) lie evenly,
  // 2^-s apart, s set by the smallest magnitude of the day (day, or
  // |day + 1| = -day - 1), so the value is day plus whole steps of 2^-s: the
  // steps below ticks / ticks_per_day, counted in integers.
  if (day >= 1 || day <= -2) {
    const auto smallest = static_cast<std::uint64_t>(day >= 1 ? day : -day - 1);
    const int s = PRECISION - std::bit_width(smallest);
    // From 2^53 on a day's doubles are whole numbers at most (2^-s apart
    // with s negative): the general quotient below rounds those.
    if (s < 0) {
      return quotient_toward_past(
          static_cast<SignedTicks>(day) * static_cast<SignedTicks>(ticks_per_day) + static_cast<SignedTicks>(ticks),
          ticks_per_day);
    }
    const Ticks target = ticks << s;  // the steps below it are wanted, in units of ticks_per_day
    const double whole = static_cast<double>(day);
    if (ticks_per_day < EXACT_INTEGERS) {
      // Up to nanoseconds (the ticks of a day are doubles exactly): day plus
      // the quotient in doubles is less than one step from the moment (a
      // quarter step for the quotient, half a step for the sum), so its count
      // of steps from day (exact: both lie on the day's spacing, or it is
      // day + 1) is the wanted one or one more, which one product tells.
      const auto per_day = static_cast<std::uint64_t>(ticks_per_day);
      const double near = whole + static_cast<double>(static_cast<std::uint64_t>(ticks)) / static_cast<double>(per_day);
      auto steps = static_cast<std::uint64_t>((near - whole) * power_of_two(s));
      steps -= Ticks{steps} * per_day > target ? 1 : 0;
      // day + steps * 2^-s is one of the day's doubles: the sum is exact.
      return whole + static_cast<double>(steps) * power_of_two(-s);
    }
    if (bit_width(ticks_per_day) + s <= 128) {
      return whole + static_cast<double>(static_cast<std::uint64_t>(target / ticks_per_day)) * power_of_two(-s);
    }
  }
  // Days 0 and -1, whose doubles crowd toward zero, and the few cases whose
  // shifted ticks would not fit: the general quotient.
  return quotient_toward_past(
      static_cast<SignedTicks>(day) * static_cast<SignedTicks>(ticks_per_day) + static_cast<SignedTicks>(ticks),
      ticks_per_day);
}

double date_value_of_ticks(SignedTicks ticks, Ticks ticks_per_day, std::int64_t epoch_day) noexcept {
  const auto per_day = static_cast<SignedTicks>(ticks_per_day);
  SignedTicks days = ticks / per_day;
  SignedTicks rest = ticks % per_day;
  if (rest < 0) {
    rest += per_day;
    days -= 1;
  }
  return date_value(epoch_day + static_cast<std::int64_t>(days), static_cast<Ticks>(rest), ticks_per_day);
}

}  // namespace refhost

namespace refhost {

double date_value_of_seconds(double seconds, double offset, std::int64_t epoch_day) noexcept {
  constexpr std::int64_t SECONDS_PER_DAY = 86400;
  if (std::isnan(seconds) || std::isnan(offset)) return std::numeric_limits<double>::quiet_NaN();
  if (!(std::fabs(seconds) < 1e13) || !(std::fabs(offset) < 1e7)) {
    return (seconds + offset) / static_cast<double>(SECONDS_PER_DAY) + static_cast<double>(epoch_day);
  }
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);
  // seconds = mantissa * 2^(exponent - 53), the mantissa a whole number.
  std::int64_t mantissa = static_cast<std::int64_t>(std::ldexp(fraction, PRECISION));
  const int shift = exponent - PRECISION;
  SignedTicks ticks;
  int fraction_bits = 0;
  if (shift >= 0) {
    ticks = static_cast<SignedTicks>(mantissa) << shift;
  } else {
    fraction_bits = -shift;
    if (fraction_bits > 63) {
      // Floor to 2^-63 s: an arithmetic shift rounds toward minus infinity.
      mantissa = fraction_bits - 63 >= 63 ? (mantissa < 0 ? -1 : 0) : mantissa >> (fraction_bits - 63);
      fraction_bits = 63;
    }
    ticks = mantissa;
  }
  ticks += static_cast<SignedTicks>(static_cast<std::int64_t>(offset)) << fraction_bits;
  return date_value_of_ticks(ticks, static_cast<Ticks>(SECONDS_PER_DAY) << fraction_bits, epoch_day);
}

}  // namespace refhost
