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
const std::int64_t FIRST_DAY =
    (chrono::sys_days{chrono::year{CALENDAR_YEAR_MIN} / 1 / 1} - CALENDAR_EPOCH).count();
const std::int64_t LAST_DAY =
    (chrono::sys_days{chrono::year{CALENDAR_YEAR_MAX} / 12 / 31} - CALENDAR_EPOCH).count();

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
  const chrono::year_month_day ymd{CALENDAR_EPOCH + chrono::days{day}};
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

double load_date_service(double value) { return std::floor(value); }

std::int64_t date_parts_service(double* year, double* month, double* day, double loaded) {
  std::optional<CivilDate> date;
  if (std::isfinite(loaded) && loaded >= static_cast<double>(FIRST_DAY) && loaded <= static_cast<double>(LAST_DAY)) {
    date = civil_date(static_cast<std::int64_t>(loaded));
  }
  if (!date) {
    *year = *month = *day = std::numeric_limits<double>::quiet_NaN();
    return 0;
  }
  *year = date->year;
  *month = date->month;
  *day = date->day;
  return 0;
}

}  // namespace refhost
