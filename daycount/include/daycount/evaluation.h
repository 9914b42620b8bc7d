#pragma once

#include <cstdint>

#include "daycount/basis.h"
#include "daycount/day_counts.h"

// What YRDIF and DATDIF compute once their arguments have passed the checks:
// the order of the dates and the sign, both breakdowns, the rule of the basis,
// the age move and the final arithmetic. Written once, for every user:
//
//   - the entry points, with the host's breakdown through its date services;
//   - the benchmark floors, with the standard library's breakdown of whole
//     day numbers;
//   - `fnhost explain`, with a trace that records each step as it happens.
//
// `breakdown(date)` gives the calendar date of a date value (anything with
// `year`, `month` and `day` members). `trace` is told each step; the default
// is told nothing and compiles away. Date is the type of the date values: the
// host's doubles, or whole day numbers.
namespace daycount {

// The steps of an evaluation as the flow reports them. Every member does
// nothing; a trace that wants to see a step defines its own member of that name.
struct Untraced {
  // The order: whether date 1 is the later, whether the count runs from date 2
  // (the dates exchanged), and the date values the count runs from and to.
  template <typename Date>
  constexpr void order(bool /*date1_later*/, bool /*exchanged*/, Date /*start*/, Date /*end*/) noexcept {}
  // Both breakdowns, start first.
  template <typename Date>
  constexpr void calendar(Date /*start*/, const CalendarDate& /*start_date*/, Date /*end*/,
                          const CalendarDate& /*end_date*/) noexcept {}
  // The 30/360 count: the month-end adjustments, what decided them, the days.
  constexpr void counted_30_360(const CalendarDate& /*start*/, const CalendarDate& /*end*/,
                                const Adjusted30360& /*adjusted*/, std::int32_t /*days*/) noexcept {}
  constexpr void counted_actual(const CalendarDate& /*start*/, const CalendarDate& /*end*/,
                                std::int32_t /*days*/) noexcept {}
  // YRDIF's quotient of a day count under 30/360, ACT/360 and ACT/365.
  constexpr void divided(std::int32_t /*days*/, double /*divisor*/, double /*value*/) noexcept {}
  // Age: both end points as broken down and as moved out of leap years.
  constexpr void moved_out_of_leap_years(const CalendarDate& /*given_start*/, const CalendarDate& /*given_end*/,
                                         const CalendarDate& /*start*/, const CalendarDate& /*end*/,
                                         std::int32_t /*e*/) noexcept {}
  // YRDIF under actual/actual or age, the two date values equal: no split, a positive zero.
  constexpr void equal_values() noexcept {}
  // The split of the span, first date before second: its days in common and
  // in leap years, its day total and year fraction (DATDIF takes only the total).
  constexpr void split(const CalendarDate& /*first*/, const CalendarDate& /*second*/, const SplitDays& /*days*/,
                       std::int32_t /*total*/, double /*fraction*/) noexcept {}
  // YRDIF's sign * (f - e).
  constexpr void year_fraction(std::int32_t /*sign*/, double /*fraction*/, std::int32_t /*e*/,
                               double /*value*/) noexcept {}
  // DATDIF's count from the earlier date, and the result after the sign.
  constexpr void day_count(std::int32_t /*count*/, bool /*negated*/, std::int32_t /*result*/) noexcept {}
};

// A year fraction f less e, then signed: (f - e) * sign, in this order.
constexpr double signed_fraction(double fraction, std::int32_t e, std::int32_t sign) noexcept {
  return (fraction - static_cast<double>(e)) * static_cast<double>(sign);
}

namespace detail {

template <typename Parts>
constexpr CalendarDate calendar_date(const Parts& parts) noexcept {
  return {parts.year, parts.month, parts.day};
}

// sign * (f - e), in this order, with f the fraction of split_actual_days from
// the start to the end. Equal date values (`equal`) give a positive zero
// without a split.
template <typename Trace>
constexpr double signed_year_fraction(bool equal, const CalendarDate& start, const CalendarDate& end, std::int32_t e,
                                      std::int32_t sign, Trace& trace) noexcept {
  if (equal) {
    trace.equal_values();
    return 0.0;
  }
  std::int32_t total = 0;
  double fraction = 0.0;
  SplitDays days{};
  split_actual_days(start, end, &total, &fraction, &days);
  trace.split(start, end, days, total, fraction);
  const double value = signed_fraction(fraction, e, sign);
  trace.year_fraction(sign, fraction, e, value);
  return value;
}

template <typename Trace>
constexpr double divided(std::int32_t days, double divisor, Trace& trace) noexcept {
  const double value = static_cast<double>(days) / divisor;
  trace.divided(days, divisor, value);
  return value;
}

}  // namespace detail

// Age: moves each end point that lies in a leap year out of it (the start a
// year back, the end a year on), 29 February becoming 28 February; returns how
// many were moved, e. Both tests use the years as given.
constexpr std::int32_t move_out_of_leap_years(CalendarDate& start, CalendarDate& end) noexcept {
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

// YRDIF's dates in the order its basis counts them: 30/360 and the actual
// counts run from date 1 to date 2 and take their sign from the count;
// actual/actual and age run from the earlier date and apply the sign.
template <typename Date>
struct YearOrder {
  bool date1_later;
  std::int32_t sign;
  bool exchanged;
  Date start;
  Date end;
};

template <typename Date>
[[gnu::always_inline]] constexpr YearOrder<Date> order_years(Date date1, Date date2, BasisCode basis) noexcept {
  const bool date1_later = date1 > date2;
  const bool exchanged = date1_later && (basis == BASIS_ACT_ACT || basis == BASIS_AGE);
  return {date1_later, date1_later ? -1 : 1, exchanged, exchanged ? date2 : date1, exchanged ? date1 : date2};
}

// YRDIF of two usable dates under a basis (BASIS_30_360 to BASIS_AGE).
template <typename Date, typename Breakdown, typename Trace = Untraced>
[[gnu::always_inline]] constexpr double year_difference(Date date1, Date date2, BasisCode basis, Breakdown&& breakdown,
                                                        Trace&& trace = Trace{}) noexcept {
  const YearOrder<Date> order = order_years(date1, date2, basis);
  const bool date1_later = order.date1_later;
  const std::int32_t sign = order.sign;
  const Date start = order.start;
  const Date end = order.end;
  trace.order(date1_later, order.exchanged, start, end);

  // Both breakdowns, start first, for every basis.
  CalendarDate a = detail::calendar_date(breakdown(start));
  CalendarDate b = detail::calendar_date(breakdown(end));
  trace.calendar(start, a, end, b);

  switch (basis) {
    case BASIS_30_360: {
      const Adjusted30360 adjusted = adjust_30_360(a.year, a.month, a.day, b.year, b.month, b.day);
      const std::int32_t days = days_of_adjusted(a.year, a.month, b.year, b.month, adjusted);
      trace.counted_30_360(a, b, adjusted, days);
      return detail::divided(days, 360.0, trace);
    }
    case BASIS_ACT_360:
    case BASIS_ACT_365: {
      const std::int32_t days = actual_days(a.year, a.month, a.day, b.year, b.month, b.day);
      trace.counted_actual(a, b, days);
      return detail::divided(days, basis == BASIS_ACT_360 ? 360.0 : 365.0, trace);
    }
    case BASIS_ACT_ACT:
      return detail::signed_year_fraction(start == end, a, b, 0, sign, trace);
    default: {  // BASIS_AGE, the only code left
      const CalendarDate given_a = a;
      const CalendarDate given_b = b;
      const std::int32_t e = move_out_of_leap_years(a, b);
      trace.moved_out_of_leap_years(given_a, given_b, a, b, e);
      return detail::signed_year_fraction(start == end, a, b, e, sign, trace);
    }
  }
}

// DATDIF's two dates in ascending order, and whether date 1 was the later.
template <typename Date>
struct DayOrder {
  bool negate;
  Date earlier;
  Date later;
};

// DATDIF puts its dates in order right after their checks, before it reads the
// basis text. Every basis counts from the earlier date to the later and then
// takes the sign, so reversing the dates negates the result exactly.
template <typename Date, typename Trace = Untraced>
[[gnu::always_inline]] constexpr DayOrder<Date> order_days(Date date1, Date date2, Trace&& trace = Trace{}) noexcept {
  const bool negate = date1 > date2;
  const DayOrder<Date> order{negate, negate ? date2 : date1, negate ? date1 : date2};
  trace.order(negate, negate, order.earlier, order.later);
  return order;
}

// DATDIF of two usable dates, put in order, under a basis (BASIS_30_360 to
// BASIS_ACT_365).
template <typename Date, typename Breakdown, typename Trace = Untraced>
[[gnu::always_inline]] constexpr std::int32_t day_difference(const DayOrder<Date>& order, BasisCode basis,
                                                             Breakdown&& breakdown, Trace&& trace = Trace{}) noexcept {
  const CalendarDate a = detail::calendar_date(breakdown(order.earlier));
  const CalendarDate b = detail::calendar_date(breakdown(order.later));
  trace.calendar(order.earlier, a, order.later, b);

  std::int32_t count = 0;
  if (basis == BASIS_30_360) {
    const Adjusted30360 adjusted = adjust_30_360(a.year, a.month, a.day, b.year, b.month, b.day);
    count = days_of_adjusted(a.year, a.month, b.year, b.month, adjusted);
    trace.counted_30_360(a, b, adjusted, count);
  } else if (basis != BASIS_ACT_ACT || split_total_is_actual_days(a.year, b.year)) {
    // ACT/360 and ACT/365 count the actual days, and so does ACT/ACT wherever
    // the split's day total is that count: on every calendar whose usable
    // dates lie in the years from 0 on (the reference host's among them), and
    // for equal date values, which break down into one calendar date: 0 days,
    // with no split.
    count = actual_days(a.year, a.month, a.day, b.year, b.month, b.day);
    trace.counted_actual(a, b, count);
  } else {
    // ACT/ACT elsewhere: the day total of the split; its fraction is not used.
    double fraction = 0.0;
    SplitDays days{};
    split_actual_days(a, b, &count, &fraction, &days);
    trace.split(a, b, days, count, fraction);
  }
  const std::int32_t result = order.negate ? -count : count;
  trace.day_count(count, order.negate, result);
  return result;
}

// Both steps at once, for a basis already known.
template <typename Date, typename Breakdown, typename Trace = Untraced>
[[gnu::always_inline]] constexpr std::int32_t day_difference(Date date1, Date date2, BasisCode basis,
                                                             Breakdown&& breakdown, Trace&& trace = Trace{}) noexcept {
  return day_difference(order_days(date1, date2, trace), basis, breakdown, trace);
}

}  // namespace daycount
