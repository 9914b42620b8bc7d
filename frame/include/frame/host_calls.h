#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_services.h"

// The uppercase step of basis recognition through a given host record: by the
// host's uppercase service (which marks its group as used) or by its table, as
// the record says. A module folds through the record it was bound to
// (frame/bound_calls.h). Also the calendar date a module takes from the
// host's breakdown of a date value.
namespace frame {

namespace detail {

inline bool folds_by_service(const HostRecord& host) noexcept {
  const CharacterInfo* info = host.character_info;
  return info != nullptr && info->fold_by_service != 0;
}

inline void fold_by_service(const HostRecord& host, unsigned char* text, std::int32_t n) noexcept {
  static_cast<void>(HostService<host_uppercase_service>::call_through(host, text, static_cast<std::uint32_t>(n)));
}

inline void fold_by_table(const unsigned char* table, unsigned char* text, std::int32_t n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    text[i] = table[text[i]];
  }
}

// The folded form of the eight bytes at `from`, byte k in bits 8k up.
inline std::uint64_t fold_word(const unsigned char* table, const unsigned char* from) noexcept {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t folded = 0;
  for (unsigned k = 0; k < 8; ++k) folded |= static_cast<std::uint64_t>(table[from[k]]) << (8 * k);
  return folded;
}

// The first k bytes of a word (k from 1 to 8).
inline std::uint64_t first_bytes(std::int32_t k) noexcept {
  return k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1;
}

}  // namespace detail

// Uppercases text[0..n) in place as `host` asks: through its uppercase
// service when its character-info record says so, else through its uppercase
// table, each byte replaced by the table's entry for it. Decided on every
// call: the host may switch between its two ways at any time.
inline void fold_text_through(const HostRecord& host, unsigned char* text, std::int32_t n) noexcept {
  if (detail::folds_by_service(host)) {
    detail::fold_by_service(host, text, n);
    return;
  }
  detail::fold_by_table(host.uppercase_table, text, n);
}

// The same for a text of n bytes in a call's basis buffer as take_basis_text
// leaves it: a text of 4 to 16 bytes, followed by zeros up to the sixteenth
// byte, is folded through the table as the two 8-byte words that hold it, and
// the bytes past it are cleared again (the table may map a zero byte to
// anything), so the buffer keeps the form that recognise_taken_basis reads
// back word for word. The service, and the table for other lengths, fold the
// first n bytes as fold_text_through does.
inline void fold_buffer_through(const HostRecord& host, unsigned char* buffer, std::int32_t n) noexcept {
  if (detail::folds_by_service(host)) {
    detail::fold_by_service(host, buffer, n);
    return;
  }
  const unsigned char* table = host.uppercase_table;
  if (n < 4 || n > 16) {
    detail::fold_by_table(table, buffer, n);
    return;
  }
  const std::uint64_t low = detail::fold_word(table, buffer) & detail::first_bytes(n);
  std::memcpy(buffer, &low, sizeof low);
  if (n > 8) {
    const std::uint64_t high = detail::fold_word(table, buffer + 8) & detail::first_bytes(n - 8);
    std::memcpy(buffer + 8, &high, sizeof high);
  }
}

// The host's calendar date of a date value: year, month and day, each the
// host's double truncated toward zero.
struct HostDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};

}  // namespace frame
