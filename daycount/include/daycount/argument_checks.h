#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "daycount/basis.h"
#include "frame/argument_block.h"

// The checks of the front part. They run on every evaluation, so they are
// defined here, inline, and compile into each entry point's body.
namespace daycount {

inline constexpr double DATE_MIN = -138061.0;    // smallest usable date value, inclusive
inline constexpr double DATE_LIMIT = 6589336.0;  // first value above the usable range

namespace detail {

inline constexpr std::uint16_t EXPONENT_MASK = 0x7FF0;  // exponent bits within the top 16 bits
inline constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020ULL;
inline constexpr unsigned char BLANK = 0x20;

}  // namespace detail

// True when the 64-bit pattern is a date the modules can use: exponent not all
// ones (checked on the top 16 bits, before any floating-point comparison), and
// DATE_MIN <= value < DATE_LIMIT without rounding.
inline bool is_usable_date(std::uint64_t bits) noexcept {
  // NaNs (the missing value among them) and infinities are refused on the
  // integer pattern, so no floating-point comparison ever sees them.
  const auto top = static_cast<std::uint16_t>(bits >> 48);
  if ((top & detail::EXPONENT_MASK) == detail::EXPONENT_MASK) {
    return false;
  }
  const double value = std::bit_cast<double>(bits);
  return value >= DATE_MIN && value < DATE_LIMIT;
}

// Length of the run without its trailing blanks (0x20 only), reading only bytes
// of the run. A null pointer gives 0.
//
// Blank-padded fields (a short text then hundreds of blanks) are the common
// long case, so the blanks are skipped from the end 64, then 32 bytes at a
// time, as byte masks, and the last non-blank of the group that holds one is found from
// its mask, with no byte loop; what is left under sixteen bytes is read from
// the mask of the run's first sixteen. Runs shorter than 16 bytes step over
// whole groups of eight blanks, then byte by byte.
inline std::uint64_t trimmed_length(const unsigned char* bytes, std::uint64_t length) noexcept {
  if (bytes == nullptr || length == 0) {
    return 0;
  }
#if defined(__SSE2__)
  if (length >= 16) {
    const __m128i blanks = _mm_set1_epi8(static_cast<char>(detail::BLANK));
    const auto blank_mask = [&](std::uint64_t from) {
      __m128i group;
      std::memcpy(&group, bytes + from, sizeof group);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, blanks)));
    };
    while (length >= 64) {
      if ((blank_mask(length - 64) & blank_mask(length - 48) & blank_mask(length - 32) & blank_mask(length - 16)) !=
          0xFFFF) {
        break;
      }
      length -= 64;
    }
    while (length >= 32) {
      if ((blank_mask(length - 32) & blank_mask(length - 16)) != 0xFFFF) {
        break;
      }
      length -= 32;
    }
    while (length >= 16) {
      // Bit i set: byte length - 16 + i is not a blank.
      const unsigned non_blanks = ~blank_mask(length - 16) & 0xFFFF;
      if (non_blanks != 0) {
        return length - 16 + static_cast<std::uint64_t>(std::bit_width(non_blanks));
      }
      length -= 16;
    }
    // Fewer than sixteen bytes are left, and the run's first sixteen are all
    // readable: the last non-blank among the first `length` of them.
    const unsigned non_blanks = ~blank_mask(0) & ((1U << length) - 1);
    return static_cast<std::uint64_t>(std::bit_width(non_blanks));
  }
#else
  while (length >= 16) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, bytes + (length - 16), sizeof low);
    std::memcpy(&high, bytes + (length - 8), sizeof high);
    if (((low ^ detail::EIGHT_BLANKS) | (high ^ detail::EIGHT_BLANKS)) != 0) {
      break;
    }
    length -= 16;
  }
#endif
  if (length >= 8) {
    std::uint64_t group = 0;
    std::memcpy(&group, bytes + (length - 8), sizeof group);
    if (group == detail::EIGHT_BLANKS) {
      length -= 8;
    }
  }
  // What is left ends in a group holding a non-blank (at most seven blanks to
  // step over), or is shorter than a group and may be blanks only.
  while (length > 0 && bytes[length - 1] == detail::BLANK) {
    --length;
  }
  return length;
}

namespace detail {

// The kept bytes into the call's buffer. A text of up to 16 bytes is read with
// loads that stay within it and written as two 8-byte words, with zeros after
// it: the form recognise_taken_basis reads back, word for word. A longer text
// is copied as it is.
inline void copy_kept(BasisBuffer& buffer, const unsigned char* from, std::size_t n) noexcept {
  if (n > 16) {
    std::memcpy(buffer, from, n);
    return;
  }
  ShortText text{0, 0};
  if (n >= 4) {
    text = load_short_text(from, static_cast<std::int32_t>(n));
  } else {
    for (std::size_t i = 0; i < n; ++i) text.low |= static_cast<std::uint64_t>(from[i]) << (8 * i);
  }
  std::memcpy(buffer, &text.low, sizeof text.low);
  std::memcpy(buffer + 8, &text.high, sizeof text.high);
}

}  // namespace detail

// Takes the basis text into `buffer`: of its first BASIS_TEXT_MAX bytes, the run
// without trailing blanks, found in the host's bytes before anything is copied,
// so a text padded with blanks costs no copy of its padding. A kept text of up
// to 16 bytes is followed by zeros up to the buffer's sixteenth byte. Returns the
// trimmed length (0 to 256), or -1 when the text is absent (null descriptor or
// null bytes). A negative length reads nothing and gives 0.
inline std::int32_t take_basis_text(const frame::StringArgument* text, BasisBuffer& buffer) noexcept {
  if (text == nullptr || text->bytes == nullptr) {
    return -1;
  }
  // The host never gives a negative length; should one arrive, nothing of the
  // host's text is read and the basis text is empty.
  const std::int32_t length = text->length;
  if (length <= 0) {
    return 0;
  }
  const std::int32_t examined = length < BASIS_TEXT_MAX ? length : BASIS_TEXT_MAX;
  const auto kept = static_cast<std::int32_t>(trimmed_length(text->bytes, static_cast<std::uint64_t>(examined)));
  detail::copy_kept(buffer, text->bytes, static_cast<std::size_t>(kept));
  return kept;
}

// Writes the missing value's bit pattern into an 8-byte result slot.
inline void write_missing(void* result) noexcept {
  const std::uint64_t bits = frame::MISSING_VALUE_BITS;
  std::memcpy(result, &bits, sizeof bits);
}

}  // namespace daycount
