#pragma once

#include <cstdint>

// The day-count rules: pure functions on calendar dates given as signed 32-bit
// year, month and day. They keep no state and cannot fail. They are defined
// here, inline, so that each entry point compiles the one rule it dispatches to
// into its own body: a rule costs a few nanoseconds, a call across objects a
// noticeable part of that.

namespace daycount {

namespace detail {

// The quotients of the day ordinal, formed in binary64 exactly as the rule is
// written and truncated toward zero: a product by 0.25, two divisions, and for a
// month m > 2 the product m * 0.4 plus 2.3 (each operation rounded on its own;
// the build does not fuse them).
constexpr std::int32_t quarter(std::int32_t z) noexcept {
  return static_cast<std::int32_t>(static_cast<double>(z) * 0.25);
}
constexpr std::int32_t hundredth(std::int32_t z) noexcept {
  return static_cast<std::int32_t>(static_cast<double>(z) / 100.0);
}
constexpr std::int32_t four_hundredth(std::int32_t z) noexcept {
  return static_cast<std::int32_t>(static_cast<double>(z) / 400.0);
}
constexpr std::int32_t month_correction(std::int32_t m) noexcept {
  return static_cast<std::int32_t>(static_cast<double>(m) * 0.4 + 2.3);
}

// Leap days of the years up to z, as the ordinal counts them.
constexpr std::int32_t leap_day_terms(std::int32_t z) noexcept { return quarter(z) - hundredth(z) + four_hundredth(z); }

// a / b rounded toward negative infinity, for b > 0.
constexpr std::int32_t floor_div(std::int32_t a, std::int32_t b) noexcept {
  const std::int32_t q = a / b;
  return (a % b < 0) ? q - 1 : q;
}

// A count whose differences give leap years: F(b) - F(a) is the number of leap
// years y with a < y <= b, for years of either sign.
constexpr std::int32_t leap_year_count(std::int32_t y) noexcept {
  return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

}  // namespace detail

// Gregorian leap year; truncating remainders are zero exactly when divisible,
// whatever the sign, so -4 and 0 are leap years, -100 is not.
constexpr bool is_leap_year(std::int32_t y) noexcept { return y % 4 == 0 && (y % 400 == 0 || y % 100 != 0); }

// A calendar date as the rules take it: signed 32-bit year, month (1 to 12)
// and day of the month.
struct CalendarDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  friend constexpr bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The days of both dates after the US 30/360 month-end adjustments, and which
// of the four applied. The order of the steps matters: each sees the days as
// the ones before left them.
//   1. start and end both on the last day of February: the end day becomes 30
//   2. start on the last day of February: the start day becomes 30
//   3. end on the 31st and the start day (as now adjusted) 30 or 31: the end day becomes 30
//   4. start on the 31st: the start day becomes 30
struct Adjusted30360 {
  std::int32_t start_day;
  std::int32_t end_day;
  bool applied[4];  // steps 1 to 4
  // What the steps looked at: whether each date is the last day of February
  // (of its own year's kind), and the start day as step 3 saw it.
  bool start_last_of_february;
  bool end_last_of_february;
  std::int32_t start_day_at_step_3;
};

constexpr Adjusted30360 adjust_30_360(std::int32_t y1, std::int32_t m1, std::int32_t d1, std::int32_t y2,
                                      std::int32_t m2, std::int32_t d2) noexcept {
  Adjusted30360 out{d1, d2, {false, false, false, false}, false, false, d1};
  out.start_last_of_february = m1 == 2 && d1 == (is_leap_year(y1) ? 29 : 28);
  out.end_last_of_february = m2 == 2 && d2 == (is_leap_year(y2) ? 29 : 28);
  if (out.start_last_of_february && out.end_last_of_february) {
    out.end_day = 30;
    out.applied[0] = true;
  }
  if (out.start_last_of_february) {
    out.start_day = 30;
    out.applied[1] = true;
  }
  out.start_day_at_step_3 = out.start_day;
  if (out.end_day == 31 && (out.start_day == 30 || out.start_day == 31)) {
    out.end_day = 30;
    out.applied[2] = true;
  }
  if (out.start_day == 31) {
    out.start_day = 30;
    out.applied[3] = true;
  }
  return out;
}

// The 30/360 count of the adjusted days: 360 days a year, 30 a month.
constexpr std::int32_t days_of_adjusted(std::int32_t y1, std::int32_t m1, std::int32_t y2, std::int32_t m2,
                                        const Adjusted30360& days) noexcept {
  return 360 * (y2 - y1) + 30 * (m2 - m1) + (days.end_day - days.start_day);
}

// US 30/360 from the start to the end, in the roles given (not in date order).
constexpr std::int32_t days_30_360(std::int32_t y1, std::int32_t m1, std::int32_t d1, std::int32_t y2, std::int32_t m2,
                                   std::int32_t d2) noexcept {
  return days_of_adjusted(y1, m1, y2, m2, adjust_30_360(y1, m1, d1, y2, m2, d2));
}

// Consecutive calendar days have consecutive ordinals; 0001-01-01 is 366. From
// March on the year's own leap day is counted; in January and February only
// those of the years before. k turns 31 days a month into the real month
// lengths: 31 * (m - 1) - k is the days before month m in a common year.
constexpr std::int32_t day_ordinal(std::int32_t y, std::int32_t m, std::int32_t d) noexcept {
  std::int32_t z = y;
  std::int32_t k = 0;
  if (m > 2) {
    k = detail::month_correction(m);
  } else {
    z = y - 1;
  }
  return 365 * y + 31 * (m - 1) + d + detail::leap_day_terms(z) - k;
}

// Days from the start to the end; negative when the end comes first.
constexpr std::int32_t actual_days(std::int32_t y1, std::int32_t m1, std::int32_t d1, std::int32_t y2, std::int32_t m2,
                                   std::int32_t d2) noexcept {
  return day_ordinal(y2, m2, d2) - day_ordinal(y1, m1, d1);
}

// The days of a split, by the kind of year they lie in.
struct SplitDays {
  std::int32_t common;
  std::int32_t leap;
};

// The actual/actual year fraction of a split: its days in common years over
// 365 plus its days in leap years over 366, in this order.
constexpr double split_year_fraction(std::int32_t common, std::int32_t leap) noexcept {
  return static_cast<double>(common) / 365.0 + static_cast<double>(leap) / 366.0;
}

// The days from the first date (included) to the second (excluded), split by
// the kind of year they lie in: the total, then the actual/actual year fraction
// common / 365 + leap / 366. Requires the first date before the second. Writes
// the total, then the fraction, and when `parts` is given the two counts.
constexpr void split_actual_days(std::int32_t m1, std::int32_t d1, std::int32_t y1, std::int32_t m2, std::int32_t d2,
                                 std::int32_t y2, std::int32_t* total, double* fraction,
                                 SplitDays* parts = nullptr) noexcept {
  std::int32_t common = 0;  // days of the span in common years
  std::int32_t leap = 0;    // days of the span in leap years
  if (y1 == y2) {
    const std::int32_t days = actual_days(y1, m1, d1, y2, m2, d2);
    (is_leap_year(y1) ? leap : common) = days;
  } else {
    // From the first date to the end of its year, the first date included.
    const std::int32_t head = day_ordinal(y1 + 1, 1, 1) - day_ordinal(y1, m1, d1);
    (is_leap_year(y1) ? leap : common) += head;

    // The whole years y1 + 1 .. y2 - 1, counted in closed form so that the
    // cost does not grow with the span.
    if (y2 - y1 > 1) {
      const std::int32_t years = y2 - y1 - 1;
      const std::int32_t leaps = detail::leap_year_count(y2 - 1) - detail::leap_year_count(y1);
      leap += 366 * leaps;
      common += 365 * (years - leaps);
    }

    // From 1 January of the second date's year to the second date, excluded.
    const std::int32_t tail = day_ordinal(y2, m2, d2) - day_ordinal(y2, 1, 1);
    (is_leap_year(y2) ? leap : common) += tail;
  }
  *total = common + leap;
  *fraction = split_year_fraction(common, leap);
  if (parts != nullptr) *parts = {common, leap};
}

// The same on two calendar dates, the form every caller uses: the routine's
// own order of month, day and year is then never written out by hand.
constexpr void split_actual_days(const CalendarDate& first, const CalendarDate& second, std::int32_t* total,
                                 double* fraction, SplitDays* parts = nullptr) noexcept {
  split_actual_days(first.month, first.day, first.year, second.month, second.day, second.year, total, fraction, parts);
}

// Whether the day total of split_actual_days from a date of year y1 to a later
// date of year y2 is known to be the actual_days of the two, so that a caller
// wanting only the total may count the actual days instead. True when
//   - y1 and y2 are equal or consecutive (y2 is y1 or y1 + 1), or
//   - 0 <= y1 < y2,
// and false otherwise, where the totals may differ.
// Why: with one year the split is actual_days itself. Otherwise its head and
// tail are the actual days less those from 1 January of y1 + 1 to 1 January of
// y2, which by the ordinal are 365 * (y2 - y1 - 1) + T(y2 - 1) - T(y1), T the
// leap-day terms with quotients truncated toward zero; the whole years add
// 365 * (y2 - y1 - 1) + F(y2 - 1) - F(y1), F the same terms with quotients
// rounded down. Nothing is left out when y2 is y1 + 1, and from 0 up
// truncation is rounding down, so T and F agree when 0 <= y1 < y2. Below 0,
// T(z) - F(z) is 1 for a common year z and 0 for a leap year, so the totals
// differ unless it is the same for y1 and for y2 - 1 (from -1 to 1 the split
// counts one day more than actual_days). When y2 < y1, which only a calendar whose
// breakdown runs against its date values gives, the head and the tail leave
// out a whole stretch of years.
constexpr bool split_total_is_actual_days(std::int32_t y1, std::int32_t y2) noexcept {
  // The usual case first; the difference in unsigned arithmetic, which wraps
  // instead of overflowing.
  return (y1 >= 0 && y2 >= y1) || static_cast<std::uint32_t>(y2) - static_cast<std::uint32_t>(y1) <= 1U;
}

}  // namespace daycount
