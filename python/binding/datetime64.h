#pragma once

// numpy's datetime64 values as the host's date values, kept free of Python so
// that it can be tested on its own. A value of a unit is converted by the host
// layer's rules: a calendar unit (years, months) through the host's calendar,
// a moment (a unit of a day or finer) by the rule for moments
// (refhost/moment.h), so that the day the modules see is the datetime's own.
// Each unit is one row of a table: its ticks per day, its converter and its
// numpy name.

#include <cstddef>
#include <cstdint>
#include <span>

#include "refhost/calendar.h"
#include "refhost/moment.h"

namespace pelo {

// 1970-01-01, from which datetime64 counts, as a host day number.
inline constexpr std::int64_t DATETIME64_EPOCH_DAY = refhost::civil_day_number(1970, 1, 1);

// How the values of a date array are encoded.
enum class DateUnit : int {
  day_number = 0,  // binary64 host date values (0 is 1960-01-01), passed bit for bit; any NaN is missing
  // int64 datetime64 ticks counted from 1970-01-01T00:00; INT64_MIN (NaT) is missing
  years,
  months,
  weeks,
  days,
  hours,
  minutes,
  seconds,
  milliseconds,
  microseconds,
  nanoseconds,
  picoseconds,
  femtoseconds,
  attoseconds,
  // Host day numbers held as int64 and as float32 (numbers, not datetime64
  // ticks): each becomes the binary64 day number numpy's astype(float64)
  // gives, converted a block at a time in the loop instead of copied whole
  // first; a float32 NaN is missing.
  int64_day_number,
  float32_day_number,
};

// Converts `count` values of one unit, `stride` bytes apart, into the bit
// patterns of their date values as the modules take them.
using DateConverter = void (*)(const unsigned char* values, std::ptrdiff_t stride, std::size_t count,
                               std::uint64_t* bits) noexcept;

// What the conversions know of a unit.
struct DateUnitRow {
  DateUnit unit;
  // The unit's ticks in a day, for a day and the units finer than it; 0 for
  // the others (host date values, the calendar's years and months, weeks).
  refhost::Ticks ticks_per_day;
  DateConverter convert;
  // numpy's name of the unit ("D", "us"); null for host date values, which are no datetime64.
  const char* name;
};

// Every unit, in the order of DateUnit (a unit's code is its row's index).
std::span<const DateUnitRow> date_units() noexcept;

// The row of the unit with this code; null for a code of no unit.
const DateUnitRow* find_date_unit(int code) noexcept;

// The host date value of one datetime64 value: its moment by the host layer's
// rule (the greatest double not after it), so the day the modules see (the
// floor) is the datetime's own day. NaT, a year or month outside the host's
// calendar, and the unit of host date values give the host's missing value.
double date_value_of(std::int64_t ticks, DateUnit unit) noexcept;

// One host date value as an argument bit pattern: NaN of any payload becomes
// the host's missing value, every other value goes through unchanged.
std::uint64_t date_value_bits(double date_value) noexcept;

// Converts `count` datetime64 values (strided by `stride` bytes) to host date
// values, as the evaluation does for its arguments; the missing value
// throughout for the unit of host date values or a code of no unit.
void convert_date_values(const unsigned char* ticks, std::ptrdiff_t stride, std::size_t count, DateUnit unit,
                         double* date_values) noexcept;

}  // namespace pelo
