#include "yrdif_entry.h"

#include "daycount/call_sequence.h"
#include "daycount/front_part.h"
#include "frame/bound_calls.h"

namespace yeardiff {

namespace {

// The bound host's uppercase step and breakdown, as types of their own, so
// that both compile into the entry point's body.
constexpr auto FOLD = [](unsigned char* buffer, std::int32_t n) noexcept { frame::fold_basis_buffer(buffer, n); };
constexpr auto BREAK_DOWN = [](double date) noexcept { return frame::break_down(date); };

}  // namespace

std::int32_t yrdif_entry(const frame::ArgumentBlock* arguments, void* result) {
  return daycount::evaluate_call<daycount::Function::year_difference>(
      daycount::ArgumentBlockCall{arguments, FOLD, BREAK_DOWN}, result);
}

}  // namespace yeardiff
