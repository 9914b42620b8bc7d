#include "yrdif_entry.h"

#include <cstring>
#include <utility>

#include "daycount/day_counts.h"
#include "daycount/front_part.h"
#include "daycount/year_fraction.h"

namespace yeardiff {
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
  daycount::CalendarDate a = daycount::break_down(start);
  daycount::CalendarDate b = daycount::break_down(end);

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
      value = daycount::year_fraction(start == end, a, b, 0, sign);
      break;
    default: {  // BASIS_AGE, the only code left
      const std::int32_t e = daycount::move_out_of_leap_years(a, b);
      value = daycount::year_fraction(start == end, a, b, e, sign);
      break;
    }
  }
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace yeardiff
