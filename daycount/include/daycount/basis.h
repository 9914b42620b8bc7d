#pragma once

#include <cstdint>

namespace daycount {

enum BasisCode : std::int32_t {
  BASIS_NONE = 0,  // the recogniser found no basis
  BASIS_30_360 = 1,
  BASIS_ACT_ACT = 2,
  BASIS_ACT_360 = 3,
  BASIS_ACT_365 = 4,
  BASIS_AGE = 5,
};

// Index of the first occurrence of key[0..k) in data[0..n), or -1. Never reads
// at or beyond data[n].
std::int32_t find_bytes(const unsigned char* data, std::int32_t n, const unsigned char* key, std::int32_t k) noexcept;

// Uppercases text[0..n) in place, through the bound host's uppercase service when
// its character-info record asks for that, else through its uppercase table.
void fold_basis_text(unsigned char* text, std::int32_t n) noexcept;

// Turns the trimmed basis text (n bytes, 0 to 256) into a basis code, or
// BASIS_NONE. Folds the text in place on the way.
BasisCode recognise_basis(unsigned char* text, std::int32_t n, bool accept_age) noexcept;

}  // namespace daycount
