#include "date_reading.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "refhost/moment.h"

// Each step below is SQLite's own, down to the order of its floating-point
// operations and its extended-precision scaling, since a reading that differs
// in the last bit of a double can differ by a millisecond, and so by a day.
namespace pelosql::sqlite {
namespace {

// The moments SQLite's date functions accept: Julian day 0 to 9999-12-31
// 23:59:59.999 as Julian milliseconds.
constexpr JulianMilliseconds LAST_MOMENT = 464269060799999;

bool valid_moment(JulianMilliseconds moment) { return moment >= 0 && moment <= LAST_MOMENT; }

// SQLite's character classes: ASCII only, whatever the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

void skip_spaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
}

// A time of day as SQLite parses it: hours (0 to 24), minutes, seconds with
// their fraction, and the zone's offset east of UTC in minutes.
struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  double seconds = 0.0;
  int zone = 0;
};

// "[+-]HH:MM" (hours to 14) or "Z", with blanks around, then the end.
bool read_zone(std::string_view text, std::size_t at, int& offset) {
  offset = 0;
  skip_spaces(text, at);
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
  skip_spaces(text, at);
  return at == text.size();
}

// "HH:MM[:SS[.fraction]]" and an optional zone from `at` to the end. The
// fraction is accumulated and scaled in doubles exactly as SQLite does it:
// with some 310 digits or more both overflow, and the seconds are not a
// number, which SQLite's moment then cannot hold.
bool read_time(std::string_view text, std::size_t at, TimeOfDay& time) {
  if (!digits(text, at, 2, 0, 24, time.hours) || !expect(text, at, ':') || !digits(text, at, 2, 0, 59, time.minutes)) {
    return false;
  }
  int seconds = 0;
  double fraction = 0.0;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!digits(text, at, 2, 0, 59, seconds)) return false;
    if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
      double scale = 1.0;
      for (++at; at < text.size() && is_digit(text[at]); ++at) {
        // (fraction * 10 + c) - '0', not fraction * 10 + (c - '0'): they
        // round differently once the fraction has more than 15 digits.
        fraction = fraction * 10.0 + static_cast<double>(text[at]) - static_cast<double>('0');
        scale *= 10.0;
      }
      fraction /= scale;
    }
  }
  time.seconds = seconds + fraction;
  return read_zone(text, at, time.zone);
}

// The moment of a date and time, by SQLite's conversion (Meeus' algorithm in
// C's integer arithmetic, which truncates toward zero, for every year SQLite
// takes: -4713 to 9999). The seconds are rounded to the millisecond.
std::optional<JulianMilliseconds> moment_of(int year, int month, int day, const TimeOfDay& time) {
  if (year < -4713 || year > 9999) return std::nullopt;
  if (month <= 2) {
    --year;
    month += 12;
  }
  const int a = year / 100;
  const int b = 2 - a + a / 4;
  const int x1 = 36525 * (year + 4716) / 100;
  const int x2 = 306001 * (month + 1) / 10000;
  // A whole number of milliseconds, exactly, for every date SQLite reads.
  auto moment = static_cast<JulianMilliseconds>((x1 + x2 + day + b - 1524.5) * 86400000.0);
  const double milliseconds = time.seconds * 1000.0 + 0.5;
  // Below 60001 for any seconds SQLite parses, unless they are not a number:
  // then SQLite's conversion gives the least 64-bit integer and a moment
  // before any it accepts.
  if (!(milliseconds >= 0.0 && milliseconds < 1.0e6)) return std::nullopt;
  moment += time.hours * std::int64_t{3600000} + time.minutes * std::int64_t{60000} +
            static_cast<std::int64_t>(milliseconds) - time.zone * std::int64_t{60000};
  if (!valid_moment(moment)) return std::nullopt;
  return moment;
}

// 10 to the power `e` (0 to 341) in extended precision, by SQLite's repeated
// squaring: exact to 10^27, then rounded as SQLite rounds it.
long double power_of_ten(int e) {
  long double square = 10.0L;
  long double power = 1.0L;
  for (;;) {
    if ((e & 1) != 0) power *= square;
    e >>= 1;
    if (e == 0) break;
    square *= square;
  }
  return power;
}

// A text that is a decimal number as a whole, as SQLite's text-to-real
// conversion reads it for its date functions: blanks, a sign, digits with an
// optional point (at least one digit), an optional exponent ('e' and at least
// one digit, with a sign), blanks. The significand keeps its leading digits
// while it stays below about 9.2e17 and drops the rest (it does not round),
// the exponent stops growing at 10000, and the value is the significand
// scaled by a power of ten in extended precision, then rounded to a double.
std::optional<double> read_number(std::string_view text) {
  constexpr std::int64_t LARGEST = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t SIGNIFICAND_LIMIT = (LARGEST - 9) / 10;
  std::size_t at = 0;
  skip_spaces(text, at);
  if (at == text.size()) return std::nullopt;
  bool negative = false;
  if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';

  std::int64_t significand = 0;
  int shift = 0;  // digits dropped before the point, less digits kept after it
  bool any_digit = false;
  while (at < text.size() && is_digit(text[at])) {
    significand = significand * 10 + (text[at++] - '0');
    any_digit = true;
    if (significand >= SIGNIFICAND_LIMIT) {
      for (; at < text.size() && is_digit(text[at]); ++at) ++shift;
    }
  }
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && is_digit(text[at]); ++at) {
      if (significand < SIGNIFICAND_LIMIT) {
        significand = significand * 10 + (text[at] - '0');
        --shift;
        any_digit = true;
      }
    }
  }
  int exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative_exponent = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative_exponent = text[at++] == '-';
    bool exponent_digit = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
      exponent = exponent < 10000 ? exponent * 10 + (text[at] - '0') : 10000;
      exponent_digit = true;
    }
    if (!exponent_digit) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  skip_spaces(text, at);
  if (at != text.size() || !any_digit) return std::nullopt;

  if (significand == 0) return negative ? -0.0 : 0.0;
  exponent += shift;
  const bool scale_down = exponent < 0;
  int magnitude = scale_down ? -exponent : exponent;
  // Moves what it can of the power of ten into the significand, exactly.
  while (magnitude > 0) {
    if (scale_down) {
      if (significand % 10 != 0) break;
      significand /= 10;
    } else {
      if (significand >= LARGEST / 10) break;
      significand *= 10;
    }
    --magnitude;
  }
  if (negative) significand = -significand;
  if (magnitude == 0) return static_cast<double>(significand);
  const auto extended = static_cast<long double>(significand);
  if (magnitude > 307) {
    if (magnitude >= 342) {
      return scale_down ? 0.0 * static_cast<double>(significand)
                        : std::numeric_limits<double>::infinity() * static_cast<double>(significand);
    }
    // In two steps, the second by 1e308 in double precision.
    const long double scale = power_of_ten(magnitude - 308);
    const auto value = static_cast<double>(scale_down ? extended / scale : extended * scale);
    return scale_down ? value / 1.0e308 : value * 1.0e308;
  }
  const long double scale = power_of_ten(magnitude);
  return static_cast<double>(scale_down ? extended / scale : extended * scale);
}

// "now" in any case: SQLite reads it as the time of the call, which a
// deterministic function does not read.
bool is_now(std::string_view text) {
  if (text.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != "now"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<JulianMilliseconds> read_julian_day(double value) {
  // SQLite takes a number as a Julian day only in this range (NaN is not).
  if (!(value >= 0.0 && value < 5373484.5)) return std::nullopt;
  const auto moment = static_cast<JulianMilliseconds>(value * 86400000.0 + 0.5);
  if (!valid_moment(moment)) return std::nullopt;
  return moment;
}

std::optional<JulianMilliseconds> read_date_text(const char* zero_terminated) {
  const std::string_view text(zero_terminated, std::strlen(zero_terminated));
  // A date, and then a time or nothing. Once the date has been read, it
  // decides: its moment or, outside SQLite's range, none.
  std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  int year = 0;
  int month = 0;
  int day = 0;
  if (digits(text, at, 4, 0, 9999, year) && expect(text, at, '-') && digits(text, at, 2, 1, 12, month) &&
      expect(text, at, '-') && digits(text, at, 2, 1, 31, day)) {
    while (at < text.size() && (is_space(text[at]) || text[at] == 'T')) ++at;
    TimeOfDay time;
    if (at == text.size() || read_time(text, at, time)) {
      return moment_of(text[0] == '-' ? -year : year, month, day, time);
    }
  }
  // A time alone, of 2000-01-01.
  if (TimeOfDay time; read_time(text, 0, time)) return moment_of(2000, 1, 1, time);
  if (is_now(text)) return std::nullopt;
  // A number: a Julian day.
  if (const std::optional<double> number = read_number(text)) return read_julian_day(*number);
  return std::nullopt;
}

double host_day_number(JulianMilliseconds moment) {
  return refhost::date_value_of_ticks(moment - HOST_EPOCH, MILLISECONDS_PER_DAY, 0);
}

}  // namespace pelosql::sqlite
