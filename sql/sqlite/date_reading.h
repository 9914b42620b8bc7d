#pragma once

#include <cstdint>
#include <optional>

#include "refhost/calendar.h"

// Dates as SQLite's own date and time functions read them (SQLite 3.40), as a
// day number of the host's calendar (day 0 is 1960-01-01, the time of day its
// fraction). Where SQLite reads a date, these functions read the same moment,
// to the millisecond, by SQLite's own arithmetic; where it reads none, they
// read none. fuzz/sqlite_date_fuzz.cpp holds them to that against the SQLite
// library itself.
namespace pelosql::sqlite {

// A moment as SQLite keeps it: milliseconds since noon UTC of 4714-11-24 BC
// (Julian day number times 86400000).
using JulianMilliseconds = std::int64_t;

inline constexpr std::int64_t MILLISECONDS_PER_DAY = 86400000;
// 1960-01-01 00:00, the host's day 0, in those milliseconds (Julian day
// 2436934.5): Julian day 0 is the noon of 4714-11-24 BC, the year -4713 of the
// proleptic Gregorian calendar.
inline constexpr JulianMilliseconds HOST_EPOCH =
    -refhost::civil_day_number(-4713, 11, 24) * MILLISECONDS_PER_DAY - MILLISECONDS_PER_DAY / 2;
static_assert(HOST_EPOCH == 2436934 * MILLISECONDS_PER_DAY + MILLISECONDS_PER_DAY / 2);

// A numeric argument (an INTEGER or a REAL, as a double): a Julian day number,
// rounded to the millisecond as SQLite rounds it; nullopt outside the days
// SQLite's date functions accept (Julian day 0 to 9999-12-31 23:59:59.999).
std::optional<JulianMilliseconds> read_julian_day(double value);

// A text argument, zero-terminated and read up to its first zero byte, as
// SQLite reads it: "YYYY-MM-DD" (a leading '-' for years before 1 AD),
// optionally followed by blanks or 'T's and a time "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.fraction"; a time alone (of 2000-01-01); each optionally followed
// by a time zone "[+-]HH:MM" or "Z", with blanks around; or a decimal number
// with blanks around, a Julian day number. A day past the end of its month
// runs on into the next month, and hour 24 is the next day's midnight, as in
// SQLite. nullopt for anything else, including "now", which a deterministic
// function cannot read.
std::optional<JulianMilliseconds> read_date_text(const char* text);

// The host's date value of a moment, by the host layer's rule for moments
// (refhost::date_value_of_ticks): the greatest double not after it.
double host_day_number(JulianMilliseconds moment);

}  // namespace pelosql::sqlite
