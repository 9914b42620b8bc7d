#pragma once

#include <cstdint>

#include "frame/argument_block.h"

namespace daycount {

inline constexpr double DATE_MIN = -138061.0;    // smallest usable date value, inclusive
inline constexpr double DATE_LIMIT = 6589336.0;  // first value above the usable range
inline constexpr int BASIS_TEXT_MAX = 256;       // most bytes of a basis text examined

using BasisBuffer = unsigned char[BASIS_TEXT_MAX];

// True when the 64-bit pattern is a date the modules can use: exponent not all
// ones (checked on the top 16 bits, before any floating-point comparison), and
// DATE_MIN <= value < DATE_LIMIT without rounding.
bool is_usable_date(std::uint64_t bits) noexcept;

// Copies at most BASIS_TEXT_MAX bytes of the basis text into `buffer` and returns
// the trimmed length (0 to 256), or -1 when the text is absent (null descriptor
// or null bytes). A negative length copies nothing and gives 0.
std::int32_t take_basis_text(const frame::StringArgument* text, BasisBuffer& buffer) noexcept;

// Length of the run without its trailing blanks (0x20 only). Skips whole groups of
// eight blanks at a time. A null pointer gives 0.
std::uint64_t trimmed_length(const unsigned char* bytes, std::uint64_t length) noexcept;

// Writes the missing value's bit pattern into an 8-byte result slot.
void write_missing(void* result) noexcept;

}  // namespace daycount
