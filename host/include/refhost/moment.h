#pragma once

#include <cmath>
#include <cstdint>

// The one rule by which every host of the modules turns a moment, a day and a
// time of day, into the host's date value (a day number, 0 being 1960-01-01,
// whose fraction is the time of day).
//
// A moment is rarely a double exactly: one double step is 2^-31 days (40
// microseconds) from the year 7700 on and 80 microseconds near the year 20000,
// and much less near 1960. The date value of a moment is the greatest double
// not after it: rounded toward the past, as a floor of days is. So
//   - a moment never leaves its own day: its whole day number is a double no
//     later than the moment, and the next day's is later than the moment, so
//     the floor of the date value, the day the modules see, is the moment's day;
//   - later moments never get earlier values, and two moments of one double
//     step get one value in every host;
//   - a whole day is its own date value.
// Rounding to nearest would move the last microseconds of a day into the next
// day wherever the double has too few fraction bits.
namespace refhost {

__extension__ typedef unsigned __int128 Ticks;
__extension__ typedef __int128 SignedTicks;

// Most ticks a day may have: attoseconds (8.64e22) and anything finer up to this.
inline constexpr Ticks MAX_TICKS_PER_DAY = Ticks{1} << 80;

// The date value of the moment `ticks` of `ticks_per_day` into day `day`.
// Requires 0 <= ticks < ticks_per_day <= MAX_TICKS_PER_DAY and |day| < 2^40.
double date_value(std::int64_t day, Ticks ticks, Ticks ticks_per_day) noexcept;

// The date value of a moment given as `ticks` (of `ticks_per_day`) from the
// start of day `epoch_day`, ticks before it negative: the floor of the days,
// then date_value. Requires the same of ticks_per_day, and a moment within
// 2^40 days of day 0.
double date_value_of_ticks(SignedTicks ticks, Ticks ticks_per_day, std::int64_t epoch_day) noexcept;

// The same for ticks held in 64 bits of a unit whose ticks a day also fit in
// 64 bits (hours to picoseconds, as numpy's datetime64 counts them), with the
// unit fixed when compiled: the floor of the days taken in 64-bit arithmetic
// (a constant divisor, no 128-bit division; the remainder never negative and
// no overflow at the ends of the int64 range), then date_value. Every value
// of `ticks` is accepted, and gives the bits of the general form.
template <std::int64_t TICKS_PER_DAY>
inline double date_value_of_ticks(std::int64_t ticks, std::int64_t epoch_day) noexcept {
  static_assert(TICKS_PER_DAY > 0);
  std::int64_t days = ticks / TICKS_PER_DAY;
  std::int64_t rest = ticks % TICKS_PER_DAY;
  if (rest < 0) {
    rest += TICKS_PER_DAY;
    days -= 1;
  }
  return date_value(epoch_day + days, static_cast<Ticks>(rest), static_cast<Ticks>(TICKS_PER_DAY));
}

// The greatest double not above n / d, for 0 < d <= MAX_TICKS_PER_DAY and any
// n: the general form of the rule, which date_value takes where a day's
// doubles are not evenly spaced (the two days next to day 0).
double quotient_toward_past(SignedTicks n, Ticks d) noexcept;

// The date value of `days` (a double, whole or not, as R's Date holds them)
// counted from the start of day `epoch_day`: the greatest double not above
// days + epoch_day. NaN and infinities stay as they are. Inline: hosts convert
// whole columns of dates through it.
inline double date_value_of_days(double days, std::int64_t epoch_day) noexcept {
  // The rounded sum, moved one step down when it lies above the exact sum (the
  // error term of Knuth's two-sum, exact in binary64, says which).
  const auto epoch = static_cast<double>(epoch_day);
  const double sum = days + epoch;
  if (!std::isfinite(sum)) return sum;
  const double epoch_part = sum - days;
  const double error = (days - (sum - epoch_part)) + (epoch - epoch_part);
  return error < 0.0 ? std::nextafter(sum, -INFINITY) : sum;
}

// The date value of a moment held as `seconds` (a double, as R's POSIXct holds
// it) from the start of day `epoch_day` in UTC, read on a wall clock `offset`
// whole seconds ahead of UTC. The seconds are an exact number of 2^-k seconds
// and become ticks of that size (finer than 2^-63 s they are floored to it,
// which moves no moment across a date value). NaN in either gives NaN; beyond
// about 3e5 years, where no date is usable, the plain quotient.
double date_value_of_seconds(double seconds, double offset, std::int64_t epoch_day) noexcept;

}  // namespace refhost
