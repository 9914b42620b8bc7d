#pragma once

#include <cstdint>

#include "daycount/day_counts.h"

// The year fraction of the actual/actual and age bases, on calendar dates of any
// type with `year`, `month` and `day` members.
namespace daycount {

// Age: moves each end point that lies in a leap year out of it (the start a year
// back, the end a year on), 29 February becoming 28 February; returns how many
// were moved, e. Both tests use the years as given.
template <typename Date>
constexpr std::int32_t move_out_of_leap_years(Date& start, Date& end) noexcept {
  std::int32_t e = 0;
  if (is_leap_year(start.year)) {
    start.year -= 1;
    e = 1;
    if (start.month == 2 && start.day == 29) start.day = 28;
  }
  if (is_leap_year(end.year)) {
    end.year += 1;
    e += 1;
    if (end.month == 2 && end.day == 29) end.day = 28;
  }
  return e;
}

// sign * (f - e), in this order, with f the fraction of split_actual_days from
// the start to the end. Equal date values (`equal`) give a positive zero without
// a split.
template <typename Date>
constexpr double year_fraction(bool equal, const Date& start, const Date& end, std::int32_t e,
                               std::int32_t sign) noexcept {
  if (equal) return 0.0;
  std::int32_t total = 0;
  double fraction = 0.0;
  split_actual_days(start.month, start.day, start.year, end.month, end.day, end.year, &total, &fraction);
  return (fraction - static_cast<double>(e)) * static_cast<double>(sign);
}

}  // namespace daycount
