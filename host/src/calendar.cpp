#include "refhost/calendar.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace refhost {
namespace {

namespace chrono = std::chrono;

constexpr chrono::sys_days CALENDAR_EPOCH = chrono::sys_days{chrono::year{1960} / 1 / 1};

// Whole day numbers whose dates have years within the calendar's range.
constexpr std::int64_t FIRST_DAY = (chrono::sys_days{chrono::year{CALENDAR_YEAR_MIN} / 1 / 1} - CALENDAR_EPOCH).count();
constexpr std::int64_t LAST_DAY =
    (chrono::sys_days{chrono::year{CALENDAR_YEAR_MAX} / 12 / 31} - CALENDAR_EPOCH).count();
constexpr double FIRST_DAY_VALUE = static_cast<double>(FIRST_DAY);
constexpr double LAST_DAY_VALUE = static_cast<double>(LAST_DAY);

// 2^52: from here on every double is a whole number.
constexpr double WHOLE_NUMBERS_FROM = 4503599627370496.0;

// The breakdown itself, for a day number known to lie within the calendar.
inline chrono::year_month_day breakdown(std::int32_t day) noexcept {
  return chrono::year_month_day{CALENDAR_EPOCH + chrono::days{day}};
}

}  // namespace

std::optional<std::int64_t> day_number(const CivilDate& date) {
  if (date.year < CALENDAR_YEAR_MIN || date.year > CALENDAR_YEAR_MAX) return std::nullopt;
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  const chrono::year_month_day ymd{chrono::year{date.year}, chrono::month{static_cast<unsigned>(date.month)},
                                   chrono::day{static_cast<unsigned>(date.day)}};
  if (!ymd.ok()) return std::nullopt;
  return (chrono::sys_days{ymd} - CALENDAR_EPOCH).count();
}

std::optional<CivilDate> civil_date(std::int64_t day) {
  if (day < FIRST_DAY || day > LAST_DAY) return std::nullopt;
  const chrono::year_month_day ymd = breakdown(static_cast<std::int32_t>(day));
  return CivilDate{static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month())),
                   static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()))};
}

std::optional<CivilDate> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<std::int32_t> {
    std::int32_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = digits(0, 4);
  const auto month = digits(5, 2);
  const auto day = digits(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const CivilDate date{*year, *month, *day};
  if (!day_number(date)) return std::nullopt;
  return date;
}

std::string format_iso_date(const CivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, date.year >= 0 ? "%04d-%02d-%02d" : "%05d-%02d-%02d", date.year, date.month,
                date.day);
  return text;
}

// The services run once per date of every evaluation, so they take the short
// way: the floor without a call into the math library, and the breakdown
// straight from the range test, with no optional and no second range check.

double load_date_service(double value) {
  // Below 2^52 in magnitude the truncation to an integer is exact; a whole
  // value (negative zero included) is its own floor. NaN fails the test and
  // goes to the library, as do the huge values, which are all whole.
  if (value > -WHOLE_NUMBERS_FROM && value < WHOLE_NUMBERS_FROM) {
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    if (truncated == value) return value;
    return truncated > value ? truncated - 1.0 : truncated;
  }
  return std::floor(value);
}

std::int64_t date_parts_service(double* year, double* month, double* day, double loaded) {
  // NaN fails both comparisons, infinities one of them.
  if (loaded >= FIRST_DAY_VALUE && loaded <= LAST_DAY_VALUE) {
    const chrono::year_month_day ymd = breakdown(static_cast<std::int32_t>(loaded));
    *year = static_cast<double>(static_cast<int>(ymd.year()));
    *month = static_cast<double>(static_cast<unsigned>(ymd.month()));
    *day = static_cast<double>(static_cast<unsigned>(ymd.day()));
    return 0;
  }
  *year = *month = *day = std::numeric_limits<double>::quiet_NaN();
  return 0;
}

}  // namespace refhost
