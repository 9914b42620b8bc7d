#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "frame/argument_block.h"
#include "frame/host_services.h"

// The steps every entry point runs before its rule: the missing result first,
// the two dates, the basis text; and the breakdown of a date through the host.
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
// recognises it. BASIS_NONE when the text is absent or names no basis.
inline BasisCode take_basis(const frame::ArgumentBlock* arguments, bool accept_age) noexcept {
  BasisBuffer buffer;
  const auto* text = static_cast<const frame::StringArgument*>(arguments->arguments[2].value);
  const std::int32_t length = take_basis_text(text, buffer);
  if (length < 0) return BASIS_NONE;
  return recognise_basis(buffer, length, accept_age);
}

struct CalendarDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};

// The host's breakdown of one date value, each part truncated toward zero.
inline CalendarDate break_down(double date) noexcept {
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  const double loaded = frame::host_load_date(date);
  frame::host_date_parts(&year, &month, &day, loaded);
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

}  // namespace daycount
