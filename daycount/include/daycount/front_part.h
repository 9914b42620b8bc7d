#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "frame/argument_block.h"

// The steps every entry point runs before its rule: the missing result first,
// the two dates, the basis text.
namespace daycount {

// Writes the missing value into the result slot, then checks date 1 and, only if
// it is usable, date 2. True when both are usable; they are left in date1, date2.
inline bool take_dates(const frame::ArgumentBlock* arguments, void* result, double& date1, double& date2) noexcept {
  write_missing(result);
  std::uint64_t bits = 0;
  std::memcpy(&bits, arguments->arguments[0].value, sizeof bits);
  if (!is_usable_date(bits)) return false;
  date1 = std::bit_cast<double>(bits);
  std::memcpy(&bits, arguments->arguments[1].value, sizeof bits);
  if (!is_usable_date(bits)) return false;
  date2 = std::bit_cast<double>(bits);
  return true;
}

// Takes the basis text of the third argument into the call's own buffer and
// recognises it, uppercasing with `fold`, which must keep the buffer's bytes
// past the text within its first sixteen zero (recognise_taken_basis).
// BASIS_NONE when the text is absent or names no basis.
template <typename Fold>
inline BasisCode take_basis(const frame::ArgumentBlock* arguments, bool accept_age, Fold&& fold) noexcept {
  BasisBuffer buffer;
  const auto* text = static_cast<const frame::StringArgument*>(arguments->arguments[2].value);
  const std::int32_t length = take_basis_text(text, buffer);
  if (length < 0) return BASIS_NONE;
  return recognise_taken_basis(buffer, length, accept_age, fold);
}

}  // namespace daycount
