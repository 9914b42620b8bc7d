#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "daycount/evaluation.h"
#include "frame/argument_block.h"

// The whole of one call of YRDIF or DATDIF, written once for every user: the
// missing value into the result first, date 1 checked and only then date 2,
// DATDIF's order of the dates before its basis is read, YRDIF's two arguments
// meaning the age basis (no basis read at all), the basis, the rule and the
// result. Every failure leaves the missing value and returns
// STATUS_INVALID_ARGUMENT; once a basis is known nothing can fail.
//
// What differs between the users comes in as parameters:
//
//   - `arguments`, where the call's inputs come from and how the host's
//     services are reached:
//       std::uint64_t date_bits(int index)   date 1 (index 0) or date 2 (1),
//                                            read only when the sequence gets to it
//       bool two_arguments()                 YRDIF only: the call has no basis argument
//       BasisCode basis(bool accept_age)     the basis argument taken and recognised,
//                                            BASIS_NONE when absent or naming none
//       auto break_down(double date)         the host's calendar date of a usable date
//                                            value (members year, month, day)
//     The entry points read the argument block and reach the bound host
//     through its service stubs (ArgumentBlockCall, front_part.h); the host layer's
//     column evaluation reads one element of its columns, knows each column's
//     basis in advance and breaks dates down with the host's calendar inline;
//     explain writes each step down as it goes.
//   - `trace`, told each step (daycount::Untraced: nothing, compiled away).
//   - `result`, the 8-byte result slot.
namespace daycount {

enum class Function {
  year_difference,  // YRDIF: two or three arguments, the age basis known
  day_difference,   // DATDIF: three arguments, no age basis
};

// The trace of the front part, beside the evaluation's (Untraced): told of each
// date as it is checked, and of YRDIF's two-argument call, which takes the age
// basis without a text.
struct UntracedCall : Untraced {
  constexpr void date_checked(int /*index*/, std::uint64_t /*bits*/, bool /*usable*/) noexcept {}
  constexpr void age_by_argument_count() noexcept {}
};

namespace detail {

// Writes the missing value into the result, then checks date 1 and, only if
// it is usable, date 2. True when both are usable; they are left in date1, date2.
template <typename Arguments, typename Trace>
inline bool take_dates(Arguments& arguments, void* result, double& date1, double& date2, Trace& trace) noexcept {
  write_missing(result);
  std::uint64_t bits = arguments.date_bits(0);
  bool usable = is_usable_date(bits);
  trace.date_checked(0, bits, usable);
  if (!usable) return false;
  date1 = std::bit_cast<double>(bits);
  bits = arguments.date_bits(1);
  usable = is_usable_date(bits);
  trace.date_checked(1, bits, usable);
  if (!usable) return false;
  date2 = std::bit_cast<double>(bits);
  return true;
}

}  // namespace detail

template <Function F, typename Arguments, typename Trace = UntracedCall>
[[gnu::always_inline]] inline std::int32_t evaluate_call(Arguments&& arguments, void* result,
                                                         Trace&& trace = Trace{}) noexcept {
  double date1 = 0.0;
  double date2 = 0.0;
  if (!detail::take_dates(arguments, result, date1, date2, trace)) return frame::STATUS_INVALID_ARGUMENT;
  const auto breakdown = [&arguments](double date) { return arguments.break_down(date); };

  double value = 0.0;
  if constexpr (F == Function::year_difference) {
    // Two arguments mean the age basis; the basis argument is then not read at all.
    BasisCode basis = BASIS_AGE;
    if (arguments.two_arguments()) {
      trace.age_by_argument_count();
    } else {
      basis = arguments.basis(/*accept_age=*/true);
      if (basis == BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;
    }
    value = year_difference(date1, date2, basis, breakdown, trace);
  } else {
    // DATDIF puts its dates in order before it reads the basis.
    const DayOrder<double> order = order_days(date1, date2, trace);
    const BasisCode basis = arguments.basis(/*accept_age=*/false);
    if (basis == BASIS_NONE) return frame::STATUS_INVALID_ARGUMENT;
    value = static_cast<double>(day_difference(order, basis, breakdown, trace));
  }
  std::memcpy(result, &value, sizeof value);
  return frame::STATUS_OK;
}

}  // namespace daycount
