#pragma once

#include <cstdint>

// The day-count rules: pure functions on calendar dates given as signed 32-bit
// year, month and day. They keep no state and cannot fail.

namespace daycount {

bool is_leap_year(std::int32_t y) noexcept;

std::int32_t days_30_360(std::int32_t y1, std::int32_t m1, std::int32_t d1, std::int32_t y2,
                         std::int32_t m2, std::int32_t d2) noexcept;

std::int32_t day_ordinal(std::int32_t y, std::int32_t m, std::int32_t d) noexcept;

std::int32_t actual_days(std::int32_t y1, std::int32_t m1, std::int32_t d1, std::int32_t y2,
                         std::int32_t m2, std::int32_t d2) noexcept;

// Requires the first date before the second. Writes the total, then the fraction.
void split_actual_days(std::int32_t m1, std::int32_t d1, std::int32_t y1, std::int32_t m2,
                       std::int32_t d2, std::int32_t y2, std::int32_t* total,
                       double* fraction) noexcept;

}  // namespace daycount
