#pragma once

// Year fractions computed independently of the modules: day counts from the
// standard library's calendar, one calendar year at a time.

#include <chrono>
#include <cstdint>

namespace oracle {

namespace chrono = std::chrono;

struct Split {
  std::int32_t common = 0;  // days in common years
  std::int32_t leap = 0;    // days in leap years
  double fraction() const { return static_cast<double>(common) / 365.0 + static_cast<double>(leap) / 366.0; }
};

// Days from `start` (included) to `end` (excluded), start before end, by kind of year.
inline Split split(chrono::year_month_day start, chrono::year_month_day end) {
  Split result;
  for (int y = static_cast<int>(start.year()); y <= static_cast<int>(end.year()); ++y) {
    const chrono::sys_days year_start{chrono::year{y} / 1 / 1};
    const chrono::sys_days year_end{chrono::year{y + 1} / 1 / 1};
    const auto from = std::max(chrono::sys_days{start}, year_start);
    const auto to = std::min(chrono::sys_days{end}, year_end);
    if (to <= from) continue;
    const auto days = static_cast<std::int32_t>((to - from).count());
    (chrono::year{y}.is_leap() ? result.leap : result.common) += days;
  }
  return result;
}

// The age basis: each end point in a leap year moves out of it (start back a
// year, end on a year, 29 February to 28 February), the split runs between the
// moved points and the number of moves is taken off; sign last.
inline double age(chrono::year_month_day first, chrono::year_month_day second, bool first_is_later) {
  int e = 0;
  auto move = [&e](chrono::year_month_day date, int by) {
    if (!date.year().is_leap()) return date;
    ++e;
    const chrono::day day =
        (date.month() == chrono::February && date.day() == chrono::day{29}) ? chrono::day{28} : date.day();
    return chrono::year_month_day{date.year() + chrono::years{by}, date.month(), day};
  };
  const auto start = move(first, -1);
  const auto end = move(second, +1);
  return (split(start, end).fraction() - static_cast<double>(e)) * (first_is_later ? -1.0 : 1.0);
}

inline chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
  return chrono::year_month_day{chrono::year{y}, chrono::month{m}, chrono::day{d}};
}

}  // namespace oracle
