#include "yrdif_entry.h"

#include <cstring>

#include "daycount/evaluation.h"
#include "daycount/front_part.h"
#include "frame/bound_calls.h"

namespace yeardiff {

std::int32_t yrdif_entry(const frame::ArgumentBlock* arguments, void* result) {
  double date1 = 0.0;
  double date2 = 0.0;
  if (!daycount::take_dates(arguments, result, date1, date2)) return frame::STATUS_INVALID_ARGUMENT;

  // Two arguments mean the age basis; the third slot is then not read at all.
  daycount::BasisCode basis = daycount::BASIS_AGE;
  if (arguments->argument_count != 2) {
    basis = daycount::take_basis(arguments, /*accept_age=*/true, frame::fold_basis_buffer);
    if (basis == daycount::BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;
  }

  const double value = daycount::year_difference(date1, date2, basis, frame::break_down);
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace yeardiff
