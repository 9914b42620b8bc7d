#pragma once

#include <cstdint>
#include <cstring>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "frame/argument_block.h"

// Where an entry point's call takes its inputs from (evaluate_call,
// call_sequence.h): the host's argument block.
namespace daycount {

// The arguments of an entry point's call: the host's argument block, its
// basis text taken into the call's own buffer and folded by `fold`, its dates
// broken down by `breakdown`.
template <typename Fold, typename Breakdown>
struct ArgumentBlockCall {
  const frame::ArgumentBlock* block;
  Fold fold;
  Breakdown breakdown;

  std::uint64_t date_bits(int index) const noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, block->arguments[index].value, sizeof bits);
    return bits;
  }
  bool two_arguments() const noexcept { return block->argument_count == 2; }
  // The basis text of the third argument taken into the call's own buffer and
  // recognised, uppercased with `fold`, which must keep the buffer's bytes past
  // the text within its first sixteen zero (recognise_taken_basis). BASIS_NONE
  // when the text is absent or names no basis.
  BasisCode basis(bool accept_age) noexcept {
    BasisBuffer buffer;
    const auto* text = static_cast<const frame::StringArgument*>(block->arguments[2].value);
    const std::int32_t length = take_basis_text(text, buffer);
    if (length < 0) return BASIS_NONE;
    return recognise_taken_basis(buffer, length, accept_age, fold);
  }
  auto break_down(double date) noexcept { return breakdown(date); }
};

template <typename Fold, typename Breakdown>
ArgumentBlockCall(const frame::ArgumentBlock*, Fold, Breakdown) -> ArgumentBlockCall<Fold, Breakdown>;

}  // namespace daycount
