#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "refhost/calendar_breakdown.h"

// The reference host's calendar: day number 0 is 1960-01-01 in the proleptic
// Gregorian calendar, and a fractional day number denotes the day of its floor.
namespace refhost {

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
