#include "yrdif_entry.h"

#include <cstring>
#include <utility>

#include "daycount/day_counts.h"
#include "daycount/front_part.h"

namespace yeardiff {
namespace {

using daycount::CalendarDate;

// The year fraction of actual/actual and age: sign * (f - e), in this order.
// Equal date values give a positive zero without a split.
double year_fraction(double start, double end, const CalendarDate& a, const CalendarDate& b, std::int32_t e,
                     std::int32_t sign) noexcept {
  if (start == end) return 0.0;
  std::int32_t total = 0;
  double fraction = 0.0;
  daycount::split_actual_days(a.month, a.day, a.year, b.month, b.day, b.year, &total, &fraction);
  return (fraction - static_cast<double>(e)) * static_cast<double>(sign);
}

// Age: moves each end point that lies in a leap year out of it (the start a year
// back, the end a year on), 29 February becoming 28 February; returns how many
// were moved. Both tests use the years as the host gave them.
std::int32_t move_out_of_leap_years(CalendarDate& a, CalendarDate& b) noexcept {
  std::int32_t e = 0;
  if (daycount::is_leap_year(a.year)) {
    a.year -= 1;
    e = 1;
    if (a.month == 2 && a.day == 29) a.day = 28;
  }
  if (daycount::is_leap_year(b.year)) {
    b.year += 1;
    e += 1;
    if (b.month == 2 && b.day == 29) b.day = 28;
  }
  return e;
}

}  // namespace

std::int32_t yrdif_entry(const frame::ArgumentBlock* arguments, void* result) {
  double date1 = 0.0;
  double date2 = 0.0;
  if (!daycount::take_dates(arguments, result, date1, date2)) return frame::STATUS_INVALID_ARGUMENT;

  // Two arguments mean the age basis; the third slot is then not read at all.
  daycount::BasisCode basis = daycount::BASIS_AGE;
  if (arguments->argument_count != 2) {
    basis = daycount::take_basis(arguments, /*accept_age=*/true);
    if (basis == daycount::BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;
  }

  // 30/360 and the actual counts run from date 1 to date 2 and take their sign
  // from the count; actual/actual and age run from the earlier date and apply it.
  std::int32_t sign = 1;
  double start = date1;
  double end = date2;
  if (date1 > date2) {
    sign = -1;
    if (basis == daycount::BASIS_ACT_ACT || basis == daycount::BASIS_AGE) std::swap(start, end);
  }

  // Both breakdowns, start first, for every basis.
  CalendarDate a = daycount::break_down(start);
  CalendarDate b = daycount::break_down(end);

  double value = 0.0;
  switch (basis) {
    case daycount::BASIS_30_360:
      value = static_cast<double>(daycount::days_30_360(a.year, a.month, a.day, b.year, b.month, b.day)) / 360.0;
      break;
    case daycount::BASIS_ACT_360:
      value = static_cast<double>(daycount::actual_days(a.year, a.month, a.day, b.year, b.month, b.day)) / 360.0;
      break;
    case daycount::BASIS_ACT_365:
      value = static_cast<double>(daycount::actual_days(a.year, a.month, a.day, b.year, b.month, b.day)) / 365.0;
      break;
    case daycount::BASIS_ACT_ACT:
      value = year_fraction(start, end, a, b, 0, sign);
      break;
    default: {  // BASIS_AGE, the only code left
      const std::int32_t e = move_out_of_leap_years(a, b);
      value = year_fraction(start, end, a, b, e, sign);
      break;
    }
  }
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace yeardiff
