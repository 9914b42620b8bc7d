#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The reference host's calendar: day number 0 is 1960-01-01 in the proleptic
// Gregorian calendar, and a fractional day number denotes the day of its floor.
namespace refhost {

struct CivilDate {
  std::int32_t year;
  std::int32_t month;  // 1 to 12
  std::int32_t day;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The range of years the conversions accept.
inline constexpr std::int32_t CALENDAR_YEAR_MIN = -32767;
inline constexpr std::int32_t CALENDAR_YEAR_MAX = 32767;

// The day number of a date of the proleptic Gregorian calendar, any year, from
// 1960-01-01 (Hinnant's days_from_civil, shifted): nothing is validated, so the
// month must be 1 to 12 and the day one of it. The one source of every epoch
// a host counts from (1970-01-01 for R and numpy, 2000-01-01 for PostgreSQL,
// the Julian day's), each derived where it is needed.
constexpr std::int64_t civil_day_number(std::int64_t year, std::int32_t month, std::int32_t day) noexcept {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 1960-01-01 lies 715815 days after 0000-03-01, the first day of era 0.
  return era * 146097 + day_of_era - 715815;
}
static_assert(civil_day_number(1960, 1, 1) == 0 && civil_day_number(1959, 12, 31) == -1);

// The day number of a calendar date; nullopt when the date does not exist or its
// year lies outside the calendar's years.
std::optional<std::int64_t> day_number(const CivilDate& date);

// The calendar date of a whole day number; nullopt outside the calendar's years.
std::optional<CivilDate> civil_date(std::int64_t day);

std::string format_iso_date(const CivilDate& date);

// Service 164/9: the whole day number of a date value (its floor), as a double.
double load_date_service(double value);

// Service 164/21: the year, month and day of a value from load_date_service. For
// a value outside the calendar all three are NaN.
std::int64_t date_parts_service(double* year, double* month, double* day, double loaded);

}  // namespace refhost
