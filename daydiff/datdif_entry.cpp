#include "datdif_entry.h"

#include <cstring>

#include "daycount/day_counts.h"
#include "daycount/front_part.h"

namespace daydiff {

std::int32_t datdif_entry(const frame::ArgumentBlock* arguments, void* result) {
  double date1 = 0.0;
  double date2 = 0.0;
  if (!daycount::take_dates(arguments, result, date1, date2)) return frame::STATUS_INVALID_ARGUMENT;

  // Every basis counts from the earlier date to the later and then takes the
  // sign, so reversing the dates negates the result exactly.
  const bool negate = date1 > date2;
  const double earlier = negate ? date2 : date1;
  const double later = negate ? date1 : date2;

  const daycount::BasisCode basis = daycount::take_basis(arguments, /*accept_age=*/false);
  if (basis == daycount::BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;

  const daycount::CalendarDate a = daycount::break_down(earlier);
  const daycount::CalendarDate b = daycount::break_down(later);

  std::int32_t count = 0;
  if (basis == daycount::BASIS_30_360) {
    count = daycount::days_30_360(a.year, a.month, a.day, b.year, b.month, b.day);
  } else if (basis == daycount::BASIS_ACT_ACT) {
    if (later > earlier) {
      double unused_fraction = 0.0;
      daycount::split_actual_days(a.month, a.day, a.year, b.month, b.day, b.year, &count, &unused_fraction);
    }
  } else {  // BASIS_ACT_360 and BASIS_ACT_365 count the same days
    count = daycount::actual_days(a.year, a.month, a.day, b.year, b.month, b.day);
  }
  if (negate) count = -count;

  const double value = static_cast<double>(count);
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace daydiff
