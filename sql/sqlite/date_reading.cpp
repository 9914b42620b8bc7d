#include "date_reading.h"

#include <charconv>
#include <string>

#include "refhost/calendar.h"
#include "refhost/moment.h"

namespace pelosql::sqlite {
namespace {

// The moments SQLite's date functions accept: 0000-01-01 to 9999-12-31
// 23:59:59.999 as Julian milliseconds.
constexpr JulianMilliseconds LAST_MOMENT = 464269060799999;

bool valid_moment(JulianMilliseconds moment) { return moment >= 0 && moment <= LAST_MOMENT; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads exactly `count` digits at `at` into a value between `least` and `most`.
bool digits(std::string_view text, std::size_t& at, int count, int least, int most, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++at) {
    if (at >= text.size() || !is_digit(text[at])) return false;
    value = value * 10 + (text[at] - '0');
  }
  return value >= least && value <= most;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "[+-]HH:MM" or "Z" with blanks around, then the end: the zone's offset east
// of UTC in minutes.
bool read_zone(std::string_view text, std::size_t at, int& offset) {
  offset = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size()) return true;
  const char c = text[at++];
  if (c == '+' || c == '-') {
    int hours = 0;
    int minutes = 0;
    if (!digits(text, at, 2, 0, 14, hours) || !expect(text, at, ':') || !digits(text, at, 2, 0, 59, minutes)) {
      return false;
    }
    offset = (c == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else if (c != 'Z' && c != 'z') {
    return false;
  }
  while (at < text.size() && is_space(text[at])) ++at;
  return at == text.size();
}

// "HH:MM[:SS[.fraction]]" and an optional zone from `at` to the end: the time
// of day in milliseconds, less the zone's offset. Hours go to 24, as in SQLite;
// the seconds are rounded to the millisecond as SQLite rounds them.
bool read_time(std::string_view text, std::size_t at, std::int64_t& milliseconds) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  double fraction = 0.0;
  if (!digits(text, at, 2, 0, 24, hours) || !expect(text, at, ':') || !digits(text, at, 2, 0, 59, minutes)) {
    return false;
  }
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!digits(text, at, 2, 0, 59, seconds)) return false;
    if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
      double scale = 1.0;
      for (++at; at < text.size() && is_digit(text[at]); ++at) {
        fraction = fraction * 10.0 + (text[at] - '0');
        scale *= 10.0;
      }
      fraction /= scale;
    }
  }
  int zone = 0;
  if (!read_zone(text, at, zone)) return false;
  const double second = seconds + fraction;
  milliseconds = hours * std::int64_t{3600000} + minutes * std::int64_t{60000} +
                 static_cast<std::int64_t>(second * 1000.0 + 0.5) - zone * std::int64_t{60000};
  return true;
}

std::optional<JulianMilliseconds> moment_of(std::int32_t year, std::int32_t month, std::int32_t day,
                                            std::int64_t time) {
  // The first of the month, then the day counted on from it.
  const std::optional<std::int64_t> first = refhost::day_number({year, month, 1});
  if (!first) return std::nullopt;
  const JulianMilliseconds moment = HOST_EPOCH + (*first + day - 1) * MILLISECONDS_PER_DAY + time;
  if (!valid_moment(moment)) return std::nullopt;
  return moment;
}

// A decimal number with blanks around it, as SQLite's text-to-number
// conversion takes it: sign, digits with an optional point, optional exponent.
std::optional<double> read_number(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  std::string_view number = text.substr(begin, end - begin);
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  std::size_t at = 0;
  std::size_t mantissa_digits = 0;
  while (at < number.size() && is_digit(number[at])) ++at, ++mantissa_digits;
  if (at < number.size() && number[at] == '.') {
    ++at;
    while (at < number.size() && is_digit(number[at])) ++at, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
    std::size_t exponent_digits = 0;
    while (at < number.size() && is_digit(number[at])) ++at, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (at != number.size()) return std::nullopt;
  double value = 0.0;
  const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || rest != number.data() + number.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<JulianMilliseconds> read_julian_day(double value) {
  // SQLite takes a number as a Julian day only in this range.
  if (!(value >= 0.0 && value < 5373484.5)) return std::nullopt;
  const auto moment = static_cast<JulianMilliseconds>(value * 86400000.0 + 0.5);
  if (!valid_moment(moment)) return std::nullopt;
  return moment;
}

std::optional<JulianMilliseconds> read_date_text(std::string_view text) {
  std::size_t at = 0;
  bool negative_year = false;
  if (!text.empty() && text[0] == '-') {
    negative_year = true;
    at = 1;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  if (digits(text, at, 4, 0, 9999, year) && expect(text, at, '-') && digits(text, at, 2, 1, 12, month) &&
      expect(text, at, '-') && digits(text, at, 2, 1, 31, day)) {
    while (at < text.size() && (is_space(text[at]) || text[at] == 'T')) ++at;
    std::int64_t time = 0;
    if (at == text.size() || read_time(text, at, time)) {
      return moment_of(negative_year ? -year : year, month, day, time);
    }
    return std::nullopt;
  }
  if (!negative_year) {
    std::int64_t time = 0;
    if (read_time(text, 0, time)) return moment_of(2000, 1, 1, time);
  }
  if (const std::optional<double> number = read_number(text)) return read_julian_day(*number);
  return std::nullopt;
}

double host_day_number(JulianMilliseconds moment) {
  return refhost::date_value_of_ticks(moment - HOST_EPOCH, MILLISECONDS_PER_DAY, 0);
}

}  // namespace pelosql::sqlite
