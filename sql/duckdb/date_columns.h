#pragma once

// How DuckDB's date and time values become the host's date values (day 0 is
// 1960-01-01, the time of day the fraction), as plain functions on DuckDB's
// representations, so that the tests can hold them to the host layer's rule
// without an engine.
//
//   DATE          days from 1970-01-01 (int32): the day number
//   TIMESTAMP     microseconds from 1970-01-01 00:00 (int64), and its kinds
//   TIMESTAMP_S   in seconds, TIMESTAMP_MS in milliseconds and TIMESTAMP_NS in
//                 nanoseconds: the moment's date value by the host layer's one
//                 rule for moments (the greatest double not after it, so that
//                 a moment never leaves its day)
//   TIMESTAMPTZ   an instant, microseconds from 1970-01-01 00:00 UTC: read as
//                 the moment the wall clock shows for it in UTC
//
// DuckDB's infinite values give no date value; the extension makes them NULL,
// as DuckDB's own date functions make them.

#include <cstdint>
#include <limits>
#include <optional>

#include "refhost/calendar.h"
#include "refhost/moment.h"

namespace pelosql::duckdb {

// DuckDB's day 0 and moment 0, 1970-01-01, as the host's day number.
inline constexpr std::int64_t UNIX_EPOCH_DAY = refhost::civil_day_number(1970, 1, 1);

// DuckDB's infinity and -infinity of a DATE and of every kind of TIMESTAMP.
inline constexpr std::int32_t DATE_INFINITY = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t TIMESTAMP_INFINITY = std::numeric_limits<std::int64_t>::max();

inline std::optional<double> date_value_of_date(std::int32_t days) noexcept {
  if (days == DATE_INFINITY || days == -DATE_INFINITY) return std::nullopt;
  return static_cast<double>(UNIX_EPOCH_DAY + days);
}

// A TIMESTAMP of any kind, counted in ticks of which a day has TICKS_PER_DAY.
template <std::int64_t TICKS_PER_DAY>
inline std::optional<double> date_value_of_timestamp(std::int64_t ticks) noexcept {
  if (ticks == TIMESTAMP_INFINITY || ticks == -TIMESTAMP_INFINITY) return std::nullopt;
  return refhost::date_value_of_ticks<TICKS_PER_DAY>(ticks, UNIX_EPOCH_DAY);
}

inline constexpr std::int64_t SECONDS_PER_DAY = 86400;
inline constexpr std::int64_t MILLISECONDS_PER_DAY = SECONDS_PER_DAY * 1000;
inline constexpr std::int64_t MICROSECONDS_PER_DAY = MILLISECONDS_PER_DAY * 1000;
inline constexpr std::int64_t NANOSECONDS_PER_DAY = MICROSECONDS_PER_DAY * 1000;

}  // namespace pelosql::duckdb
