#pragma once

// An independent calendar for the day-count tests: dates and day numbers come
// from std::chrono (proleptic Gregorian), never from the code under test.

#include <chrono>
#include <cstdint>
#include <string>

#include "daycount/argument_checks.h"

namespace daycount_test {

struct Date {
  std::int32_t y;
  std::int32_t m;
  std::int32_t d;
};

inline std::string to_string(const Date& date) {
  return std::to_string(date.y) + "-" + std::to_string(date.m) + "-" + std::to_string(date.d);
}

// Day number 0 of the host's calendar.
inline constexpr std::chrono::sys_days DAY_ZERO{std::chrono::year{1960} / std::chrono::January / 1};

// The usable date values as whole day numbers, from the module's own bounds.
inline constexpr auto FIRST_USABLE_DAY = static_cast<std::int32_t>(daycount::DATE_MIN);
inline constexpr auto LAST_USABLE_DAY = static_cast<std::int32_t>(daycount::DATE_LIMIT) - 1;

inline std::chrono::year_month_day to_chrono(const Date& date) {
  return std::chrono::year{date.y} / std::chrono::month{static_cast<unsigned>(date.m)} /
         std::chrono::day{static_cast<unsigned>(date.d)};
}

inline Date from_chrono(const std::chrono::year_month_day& ymd) {
  return {static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month())),
          static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()))};
}

inline Date date_of_day(std::int32_t day_number) {
  return from_chrono(std::chrono::year_month_day{DAY_ZERO + std::chrono::days{day_number}});
}

inline std::int32_t day_number_of(const Date& date) {
  return static_cast<std::int32_t>((std::chrono::sys_days{to_chrono(date)} - DAY_ZERO).count());
}

inline bool chrono_is_leap(std::int32_t y) { return std::chrono::year{y}.is_leap(); }

}  // namespace daycount_test
