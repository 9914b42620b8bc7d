#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Dates as SQLite's own date and time functions read them, as a day number of
// the host's calendar (day 0 is 1960-01-01, the time of day its fraction).
namespace pelosql::sqlite {

// A moment as SQLite keeps it: milliseconds since noon UTC of 4714-11-24 BC
// (Julian day number times 86400000).
using JulianMilliseconds = std::int64_t;

// 1960-01-01 00:00, the host's day 0, in those milliseconds (Julian day 2436934.5).
inline constexpr JulianMilliseconds HOST_EPOCH = 210551140800000;
inline constexpr std::int64_t MILLISECONDS_PER_DAY = 86400000;

// A numeric argument: a Julian day number, rounded to the millisecond as SQLite
// does; nullopt outside the days SQLite's date functions accept.
std::optional<JulianMilliseconds> read_julian_day(double value);

// A text argument in one of SQLite's formats: "YYYY-MM-DD", optionally followed
// by blanks or 'T' and a time "HH:MM", "HH:MM:SS" or "HH:MM:SS.SSS"; a time
// alone (of 2000-01-01); each optionally followed by a time zone "[+-]HH:MM" or
// "Z"; or a number, a Julian day number. A day past the end of its month runs
// on into the next month, as in SQLite. nullopt for anything else, including
// "now", which a deterministic function cannot read.
std::optional<JulianMilliseconds> read_date_text(std::string_view text);

// The host's date value of a moment, by the host layer's rule for moments
// (refhost::date_value): the greatest double not after it.
double host_day_number(JulianMilliseconds moment);

}  // namespace pelosql::sqlite
