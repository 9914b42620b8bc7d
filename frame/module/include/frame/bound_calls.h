#pragma once

#include <cstdint>

#include "frame/bound_host.h"
#include "frame/host_calls.h"

// What an entry point asks of the bound host beyond a single service: the
// uppercase step of basis recognition and the breakdown of a date value. Both
// go through the service stubs, so every call marks its group as used.
namespace frame {

// The uppercase step of basis recognition, through the bound host.
inline void fold_basis_text(unsigned char* text, std::int32_t n) noexcept { fold_text_through(*bound_host(), text, n); }

// The same on a call's basis buffer (fold_buffer_through), as the entry points fold.
inline void fold_basis_buffer(unsigned char* buffer, std::int32_t n) noexcept {
  fold_buffer_through(*bound_host(), buffer, n);
}

// The host's calendar date of a date value: year, month and day, each the
// host's double truncated toward zero.
inline HostDate break_down(double date) noexcept {
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  const double loaded = host_load_date(date);
  host_date_parts(&year, &month, &day, loaded);
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

}  // namespace frame
