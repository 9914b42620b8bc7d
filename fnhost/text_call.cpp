/*
 * Checks and converts a call's argument texts into a TextCall, stopping at the first fault; `call`
 * is written only after count and both dates have passed.
 */
#include "text_call.h"

#include "refhost/functions.h"

namespace fnhost {

bool read_text_call(std::span<const std::string_view> texts, const refhost::FunctionInfo& function,
                    MissingForms missing, DateNames names, TextCall& call, std::string& error) {
  // Must come first: texts[0] and texts[1] are read unchecked below, which relies on min_arguments
  // being at least 2.
  if (const auto fault =
          refhost::argument_count_fault(function.name, function.min_arguments, function.max_arguments, texts.size())) {
    error = *fault;
    return false;
  }
  std::string date_error;
  const auto date1 = parse_date_argument(texts[0], date_error, missing);
  if (!date1) {
    error = std::string(names.first) + ": " + date_error;
    return false;
  }
  const auto date2 = parse_date_argument(texts[1], date_error, missing);
  if (!date2) {
    error = std::string(names.second) + ": " + date_error;
    return false;
  }
  call.date1 = *date1;
  call.date2 = *date2;
  call.has_basis = texts.size() == 3;
  if (call.has_basis) {
    call.basis.assign(texts[2]);
  } else {
    // A reused call may still hold the basis of the one before; clearing drops it.
    call.basis.clear();
  }
  return true;
}

}  // namespace fnhost
