#include "datetime64.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "frame/argument_block.h"

namespace pelo {
namespace {

constexpr std::int64_t NOT_A_TIME = std::numeric_limits<std::int64_t>::min();
constexpr double MISSING = std::bit_cast<double>(frame::MISSING_VALUE_BITS);

// The first day of month `month` (1 to 12) of the year 1970 + `years_from_1970`,
// through the host's calendar; missing outside it.
double first_day_of_month(std::int64_t years_from_1970, std::int32_t month) noexcept {
  constexpr std::int64_t beyond_calendar = 100000;  // more years than the calendar spans
  if (years_from_1970 < -beyond_calendar || years_from_1970 > beyond_calendar) return MISSING;
  const auto day = refhost::day_number({static_cast<std::int32_t>(1970 + years_from_1970), month, 1});
  return day ? static_cast<double>(*day) : MISSING;
}

// The date value of one value (not NaT) of each unit.
double of_years(std::int64_t ticks) noexcept { return first_day_of_month(ticks, 1); }

double of_months(std::int64_t ticks) noexcept {
  std::int64_t years = ticks / 12;
  std::int64_t month = ticks % 12;
  if (month < 0) {
    month += 12;
    years -= 1;
  }
  return first_day_of_month(years, static_cast<std::int32_t>(month + 1));
}

// Whole weeks and days, summed as doubles: exact for every day of the calendar
// (and far beyond it, up to 2^50 weeks).
double of_weeks(std::int64_t ticks) noexcept {
  return static_cast<double>(ticks) * 7.0 + static_cast<double>(DATETIME64_EPOCH_DAY);
}

double of_days(std::int64_t ticks) noexcept {
  return static_cast<double>(ticks) + static_cast<double>(DATETIME64_EPOCH_DAY);
}

// A moment in a unit of `PER_DAY` ticks a day: the host layer's rule, in its
// 64-bit form where a day's ticks fit an int64 (hours to picoseconds).
template <refhost::Ticks PER_DAY>
double of_moment(std::int64_t ticks) noexcept {
  if constexpr (PER_DAY <= static_cast<refhost::Ticks>(std::numeric_limits<std::int64_t>::max())) {
    return refhost::date_value_of_ticks<static_cast<std::int64_t>(PER_DAY)>(ticks, DATETIME64_EPOCH_DAY);
  } else {
    return refhost::date_value_of_ticks(ticks, PER_DAY, DATETIME64_EPOCH_DAY);
  }
}

// The converter of a datetime64 unit whose values `VALUE_OF` converts.
template <double (*VALUE_OF)(std::int64_t) noexcept>
void convert_ticks(const unsigned char* at, std::ptrdiff_t stride, std::size_t count, std::uint64_t* bits) noexcept {
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    std::int64_t ticks;
    std::memcpy(&ticks, at, sizeof ticks);
    bits[i] = std::bit_cast<std::uint64_t>(ticks == NOT_A_TIME ? MISSING : VALUE_OF(ticks));
  }
}

// The converter of host date values: read as they are, NaN made the missing value.
void convert_host_values(const unsigned char* at, std::ptrdiff_t stride, std::size_t count,
                         std::uint64_t* bits) noexcept {
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    double value;
    std::memcpy(&value, at, sizeof value);
    bits[i] = date_value_bits(value);
  }
}

// The converters of host day numbers held as int64 and as float32: the
// conversion to binary64 numpy's astype(float64) makes (to nearest; exact for
// every float32 and every int64 up to 2^53), then as host date values.
void convert_int64_day_numbers(const unsigned char* at, std::ptrdiff_t stride, std::size_t count,
                               std::uint64_t* bits) noexcept {
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    std::int64_t value;
    std::memcpy(&value, at, sizeof value);
    bits[i] = std::bit_cast<std::uint64_t>(static_cast<double>(value));
  }
}

void convert_float32_day_numbers(const unsigned char* at, std::ptrdiff_t stride, std::size_t count,
                                 std::uint64_t* bits) noexcept {
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    float value;
    std::memcpy(&value, at, sizeof value);
    bits[i] = date_value_bits(static_cast<double>(value));
  }
}

constexpr refhost::Ticks HOUR = 24;
constexpr refhost::Ticks MINUTE = HOUR * 60;
constexpr refhost::Ticks SECOND = MINUTE * 60;
constexpr refhost::Ticks MILLISECOND = SECOND * 1000;
constexpr refhost::Ticks MICROSECOND = MILLISECOND * 1000;
constexpr refhost::Ticks NANOSECOND = MICROSECOND * 1000;
constexpr refhost::Ticks PICOSECOND = NANOSECOND * 1000;
constexpr refhost::Ticks FEMTOSECOND = PICOSECOND * 1000;
constexpr refhost::Ticks ATTOSECOND = FEMTOSECOND * 1000;
static_assert(ATTOSECOND <= refhost::MAX_TICKS_PER_DAY);

// The row of a unit finer than a day, of `PER_DAY` ticks a day.
template <refhost::Ticks PER_DAY>
constexpr DateUnitRow moment_unit(DateUnit unit, const char* name) {
  return {unit, PER_DAY, &convert_ticks<&of_moment<PER_DAY>>, name};
}

constexpr DateUnitRow UNITS[] = {
    {DateUnit::day_number, 0, &convert_host_values, nullptr},
    {DateUnit::years, 0, &convert_ticks<&of_years>, "Y"},
    {DateUnit::months, 0, &convert_ticks<&of_months>, "M"},
    {DateUnit::weeks, 0, &convert_ticks<&of_weeks>, "W"},
    {DateUnit::days, 1, &convert_ticks<&of_days>, "D"},
    moment_unit<HOUR>(DateUnit::hours, "h"),
    moment_unit<MINUTE>(DateUnit::minutes, "m"),
    moment_unit<SECOND>(DateUnit::seconds, "s"),
    moment_unit<MILLISECOND>(DateUnit::milliseconds, "ms"),
    moment_unit<MICROSECOND>(DateUnit::microseconds, "us"),
    moment_unit<NANOSECOND>(DateUnit::nanoseconds, "ns"),
    moment_unit<PICOSECOND>(DateUnit::picoseconds, "ps"),
    moment_unit<FEMTOSECOND>(DateUnit::femtoseconds, "fs"),
    moment_unit<ATTOSECOND>(DateUnit::attoseconds, "as"),
    {DateUnit::int64_day_number, 0, &convert_int64_day_numbers, nullptr},
    {DateUnit::float32_day_number, 0, &convert_float32_day_numbers, nullptr},
};

constexpr bool rows_in_unit_order() {
  for (std::size_t k = 0; k < std::size(UNITS); ++k) {
    if (static_cast<std::size_t>(UNITS[k].unit) != k) return false;
  }
  return std::size(UNITS) == static_cast<std::size_t>(DateUnit::float32_day_number) + 1;
}
static_assert(rows_in_unit_order(), "one row per unit, at the unit's code");

}  // namespace

std::span<const DateUnitRow> date_units() noexcept { return UNITS; }

const DateUnitRow* find_date_unit(int code) noexcept {
  if (code < 0 || static_cast<std::size_t>(code) >= std::size(UNITS)) return nullptr;
  return &UNITS[code];
}

double date_value_of(std::int64_t ticks, DateUnit unit) noexcept {
  const DateUnitRow* row = find_date_unit(static_cast<int>(unit));
  if (row == nullptr || unit == DateUnit::day_number) return MISSING;  // not a datetime64 unit
  std::uint64_t bits;
  row->convert(reinterpret_cast<const unsigned char*>(&ticks), 0, 1, &bits);
  return std::bit_cast<double>(bits);
}

std::uint64_t date_value_bits(double date_value) noexcept {
  return std::isnan(date_value) ? frame::MISSING_VALUE_BITS : std::bit_cast<std::uint64_t>(date_value);
}

void convert_date_values(const unsigned char* ticks, std::ptrdiff_t stride, std::size_t count, DateUnit unit,
                         double* date_values) noexcept {
  const DateUnitRow* row = find_date_unit(static_cast<int>(unit));
  if (row == nullptr || unit == DateUnit::day_number) {
    std::fill(date_values, date_values + count, MISSING);
    return;
  }
  // A block at a time, through the unit's converter, as the evaluation converts its arguments.
  constexpr std::size_t BLOCK = 512;
  std::uint64_t bits[BLOCK];
  for (std::size_t done = 0; done < count; done += BLOCK) {
    const std::size_t part = std::min(BLOCK, count - done);
    row->convert(ticks + static_cast<std::ptrdiff_t>(done) * stride, stride, part, bits);
    std::memcpy(date_values + done, bits, part * sizeof bits[0]);
  }
}

}  // namespace pelo
