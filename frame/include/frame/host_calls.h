#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_services.h"

// What an entry point asks of the bound host beyond a single service: the
// uppercase step of basis recognition and the breakdown of a date value. Both
// go through the service stubs, so every call marks its group as used.
namespace frame {

namespace detail {

// The folded form of the sizeof(Word) bytes at `from`, byte k in bits 8k up.
template <typename Word>
inline Word fold_word(const unsigned char* table, const unsigned char* from) noexcept {
  static_assert(std::endian::native == std::endian::little);
  Word folded = 0;
  for (std::size_t k = 0; k < sizeof(Word); ++k) {
    folded |= static_cast<Word>(static_cast<Word>(table[from[k]]) << (8 * k));
  }
  return folded;
}

// Folds text[0..n), sizeof(Word) <= n <= 2 * sizeof(Word), as two overlapping
// words: the first and the last sizeof(Word) bytes, both folded from the bytes
// as given before either is stored, so where they overlap they store the same
// folded bytes. Whole-word stores, where the recogniser next loads exactly
// these two words, let those loads take the stored values straight away;
// stores of single bytes would hold each such load until they had all landed.
template <typename Word>
inline void fold_two_words(const unsigned char* table, unsigned char* text, std::int32_t n) noexcept {
  const Word head = fold_word<Word>(table, text);
  const Word tail = fold_word<Word>(table, text + (n - static_cast<std::int32_t>(sizeof(Word))));
  std::memcpy(text, &head, sizeof head);
  std::memcpy(text + (n - static_cast<std::int32_t>(sizeof(Word))), &tail, sizeof tail);
}

}  // namespace detail

// Uppercases text[0..n) in place as `host` asks: through its uppercase
// service when its character-info record says so, else through its uppercase
// table, each byte replaced by the table's entry for it. Decided on every
// call: the host may switch between its two ways at any time.
inline void fold_text_through(const HostRecord& host, unsigned char* text, std::int32_t n) noexcept {
  const CharacterInfo* info = host.character_info;
  if (info != nullptr && info->fold_by_service != 0) {
    static_cast<void>(HostService<host_uppercase_service>::call_through(host, text, static_cast<std::uint32_t>(n)));
    return;
  }
  const unsigned char* table = host.uppercase_table;
  if (n >= 8 && n <= 16) {
    detail::fold_two_words<std::uint64_t>(table, text, n);
  } else if (n >= 4 && n < 8) {
    detail::fold_two_words<std::uint32_t>(table, text, n);
  } else {
    for (std::int32_t i = 0; i < n; ++i) {
      text[i] = table[text[i]];
    }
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
