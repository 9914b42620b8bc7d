#pragma once

#include <cstdint>

#include "frame/host_services.h"

// What an entry point asks of the bound host beyond a single service: the
// uppercase step of basis recognition and the breakdown of a date value. Both
// go through the service stubs, so every call marks its group as used.
namespace frame {

// Uppercases text[0..n) in place as `host` asks: through its uppercase
// service when its character-info record says so, else through its uppercase
// table. Decided on every call: the host may switch between its two ways at
// any time.
inline void fold_text_through(const HostRecord& host, unsigned char* text, std::int32_t n) noexcept {
  const CharacterInfo* info = host.character_info;
  if (info != nullptr && info->fold_by_service != 0) {
    static_cast<void>(HostService<host_uppercase_service>::call_through(host, text, static_cast<std::uint32_t>(n)));
    return;
  }
  const unsigned char* table = host.uppercase_table;
  for (std::int32_t i = 0; i < n; ++i) {
    text[i] = table[text[i]];
  }
}

// The uppercase step of basis recognition, through the bound host.
inline void fold_basis_text(unsigned char* text, std::int32_t n) noexcept { fold_text_through(*bound_host(), text, n); }

// The host's calendar date of a date value: year, month and day, each the
// host's double truncated toward zero.
struct HostDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};

inline HostDate break_down(double date) noexcept {
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  const double loaded = host_load_date(date);
  host_date_parts(&year, &month, &day, loaded);
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

}  // namespace frame
