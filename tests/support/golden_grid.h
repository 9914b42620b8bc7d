#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refhost/calendar.h"
#include "support/basis_texts.h"
#include "support/column_cases.h"

// A fixed grid of calls for golden digests: every function, every basis text
// the tests know and the call without a basis, over every pair of a fixed set
// of date values (month ends and leap days from 1582 to 20000, times of day,
// the edges of the usable range and unusable values). The digest of a path is
// FNV-1a over each result's 64 bits and its status, in the grid's order, so
// that no change of a single bit on any path goes unnoticed.
namespace test_support {

inline std::vector<std::uint64_t> golden_dates() {
  std::vector<std::uint64_t> dates = boundary_date_bits();
  for (const std::int32_t year : {1582, 1600, 1900, 1999, 2000, 2001, 2004, 2019, 2020, 2100, 9999, 19999}) {
    for (const auto& [month, day] : {std::pair{1, 31}, {2, 28}, {2, 29}, {3, 1}, {3, 31}, {6, 30}, {12, 31}}) {
      if (const auto number = refhost::day_number({year, month, day})) {
        const auto value = static_cast<double>(*number);
        dates.push_back(std::bit_cast<std::uint64_t>(value));
        if (day == 31) dates.push_back(std::bit_cast<std::uint64_t>(value + 0.75));
      }
    }
  }
  return dates;
}

inline std::vector<std::optional<std::string>> golden_bases() {
  std::vector<std::optional<std::string>> bases = {std::nullopt};
  for (const auto& c : BASIS_TEXT_CASES) bases.emplace_back(std::string(c.text));
  return bases;
}

class Digest {
 public:
  void add(std::uint64_t bits, std::int32_t status) noexcept {
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(bits >> (8 * i)));
    for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(static_cast<std::uint32_t>(status) >> (8 * i)));
  }
  std::uint64_t value() const noexcept { return hash_; }

 private:
  void byte(unsigned char b) noexcept {
    hash_ ^= b;
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace test_support
