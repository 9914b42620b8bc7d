/*
 * Checks the dates, orders them, reads the basis, then counts; the result slot holds the missing
 * value until the last step, so early returns leave it.
 */
#include "datdif_entry.h"

#include <cstring>

#include "daycount/evaluation.h"
#include "daycount/front_part.h"
#include "frame/bound_calls.h"

namespace daydiff {

std::int32_t datdif_entry(const frame::ArgumentBlock* arguments, void* result) {
  double date1 = 0.0;
  double date2 = 0.0;
  if (!daycount::take_dates(arguments, result, date1, date2)) return frame::STATUS_INVALID_ARGUMENT;

  const daycount::DayOrder<double> order = daycount::order_days(date1, date2);

  const daycount::BasisCode basis = daycount::take_basis(arguments, /*accept_age=*/false, frame::fold_basis_buffer);
  if (basis == daycount::BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;

  // Every 32-bit count converts to double exactly: 1 February back to 1 January, actual days,
  // stores -31.0.
  const double value = static_cast<double>(daycount::day_difference(order, basis, frame::break_down));
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace daydiff
