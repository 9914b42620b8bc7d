/*
 * Turns a written date or moment into a calendar date, a day number and ticks within the day, or
 * records why the text gives none. The public readers share read_into, which has a short path for
 * a bare yyyy-mm-dd and otherwise works through Reader and read_time. Both paths end in checked,
 * so ranges are tested only once the form is known to be right. A failure is stored as a
 * DateTextFault of plain numbers, and reason() makes the sentence from them when asked.
 */
#include "refhost/date_text.h"

#include <array>

namespace refhost {
namespace {

constexpr std::string_view FORMS =
    "write yyyy-mm-dd, or yyyy-mm-dd hh:mm[:ss[.fraction]] for a moment (a 'T' for the space allowed)";

constexpr std::array<std::string_view, 12> MONTH_NAMES = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

// Fraction digits kept: 10^18 ticks a second stay within MAX_TICKS_PER_DAY.
constexpr int MAX_FRACTION_DIGITS = 18;
// Ticks{86400} comes first so that the product is computed in Ticks: 86400 * 10^18 does not fit in
// 64 bits.
static_assert(Ticks{86400} * 1'000'000'000'000'000'000ULL <= MAX_TICKS_PER_DAY);

// Compares with ASCII directly: std::isdigit has undefined behaviour for a negative char, which a
// byte above 0x7F can be.
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads the text from left to right; each step takes what it recognises.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const noexcept { return at_ == text_.size(); }
  bool take(char c) noexcept {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Exactly `count` digits, as a number.
  std::optional<std::int32_t> digits(std::size_t count) noexcept {
    // at_ does not pass the end of the text, so the subtraction cannot wrap.
    if (text_.size() - at_ < count) return std::nullopt;
    std::int32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // The position moves only after every digit was accepted, so a failed call consumes nothing.
    at_ += count;
    return value;
  }
  // How many digits follow.
  std::size_t digit_run() const noexcept {
    std::size_t count = 0;
    while (at_ + count < text_.size() && is_digit(text_[at_ + count])) ++count;
    return count;
  }
  std::string_view rest() const noexcept { return text_.substr(at_); }
  // The count must not exceed what rest() holds: nothing is checked here, and digits() relies on
  // at_ staying within the text.
  void skip(std::size_t count) noexcept { at_ += count; }

 private:
  // A view, so the characters must outlive the reader.
  std::string_view text_;
  std::size_t at_ = 0;
};

// Strips spaces and tabs only; a line break at either end stays and makes the reading fail.
std::string_view trimmed(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// For a month from 1 to 12 of any year.
constexpr unsigned days_in_month(std::int32_t year, std::int32_t month) noexcept {
  constexpr std::array<unsigned char, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}
static_assert(days_in_month(2000, 2) == 29 && days_in_month(1900, 2) == 28 && days_in_month(2019, 12) == 31);

using Kind = DateTextFault::Kind;
using Part = DateTextFault::Part;

// Always returns false, so a caller can record the fault and leave in one statement. The year and
// month matter only for a day out of range, where reason() names the month's length.
bool failed(DateTextFault* fault, Kind kind, Part part = Part::none, std::int32_t number = 0, std::int32_t year = 0,
            std::int32_t month = 0) {
  if (fault != nullptr) *fault = {kind, part, year, month, number};
  return false;
}

// The time of day after the date: hh:mm[:ss[.fraction]], then a zone or nothing.
// False when the text is of no such form; `range` names the part out of range.
bool read_time(Reader& reader, DateText& out, Part& range, std::int32_t& range_number) {
  const auto hour = reader.digits(2);
  if (!hour || !reader.take(':')) return false;
  const auto minute = reader.digits(2);
  if (!minute) return false;
  std::int32_t second = 0;
  Ticks fraction = 0;
  Ticks per_second = 1;
  if (reader.take(':')) {
    const auto seconds = reader.digits(2);
    if (!seconds) return false;
    second = *seconds;
    if (reader.take('.')) {
      // The digits are counted first because a point with no digit after it is a wrong form.
      const std::size_t count = reader.digit_run();
      if (count == 0) return false;
      const std::string_view digits = reader.rest().substr(0, count);
      // Digits past the eighteenth are cut off, not rounded, which keeps per_second at 10^18 or
      // less.
      for (std::size_t i = 0; i < count && i < MAX_FRACTION_DIGITS; ++i) {
        fraction = fraction * 10 + static_cast<Ticks>(digits[i] - '0');
        per_second *= 10;
      }
      // Passes over the dropped digits too, or the zone would be looked for in the middle of the
      // fraction.
      reader.skip(count);
    }
  }
  // A zone: Z, or +hh, +hhmm, +hh:mm (or -). The wall clock is what is read.
  bool zone_out_of_range = false;
  if (!reader.take('Z') && (reader.take('+') || reader.take('-'))) {
    const auto zone_hour = reader.digits(2);
    if (!zone_hour) return false;
    std::optional<std::int32_t> zone_minute = 0;
    // "+05:30" and "+0530" both give 5 and 30, "+05" keeps the minute at 0, and "+05:" fails
    // because a colon demands two digits.
    if (reader.take(':')) {
      zone_minute = reader.digits(2);
    } else if (!reader.at_end()) {
      zone_minute = reader.digits(2);
    }
    if (!zone_minute) return false;
    // The offset is only tested, not applied: 10:00+02:00 gives the same ticks as 10:00.
    zone_out_of_range = *zone_hour > 23 || *zone_minute > 59;
  }
  if (!reader.at_end()) return false;
  // A part out of range is handed back with a true result, not refused here, so that checked can
  // name a bad date first: 2024-13-01 25:00 is reported for month 13, not hour 25.
  if (*hour > 23) {
    range = Part::hour;
    range_number = *hour;
  } else if (*minute > 59) {
    range = Part::minute;
    range_number = *minute;
  } else if (second > 59) {
    range = Part::second;
    range_number = second;
  } else if (zone_out_of_range) {
    range = Part::zone;
  }
  const auto seconds_of_day = static_cast<Ticks>(*hour * 3600 + *minute * 60 + second);
  // The tick is as fine as the digits written: 00:00:01.25 has per_second 100 and fraction 25, so
  // it is tick 125 of 8640000 in the day.
  out.ticks = seconds_of_day * per_second + fraction;
  out.ticks_per_day = Ticks{86400} * per_second;
  out.has_time = true;
  return true;
}

// The checks every date passes, and the date read into `out`.
bool checked(DateTextFault* fault, DateText& out, std::int32_t year, std::int32_t month, std::int32_t day,
             Part range = Part::none, std::int32_t range_number = 0) {
  // The year was read from digits and cannot be negative, so only the upper bound is tested; 0000
  // passes.
  if (year > CALENDAR_YEAR_MAX) return failed(fault, Kind::value, Part::year, year);
  // Must come before the day's test, because days_in_month uses the month as an index into its
  // table.
  if (month < 1 || month > 12) return failed(fault, Kind::value, Part::month, month);
  if (day < 1 || static_cast<unsigned>(day) > days_in_month(year, month)) {
    return failed(fault, Kind::value, Part::day, day, year, month);
  }
  if (range != Part::none) return failed(fault, Kind::value, range, range_number);
  out.date = {year, month, day};
  out.day = civil_day_number(year, month, day);
  return true;
}

// read_date_text into `out`, which it leaves as it found it on a failure.
bool read_into(std::string_view text, DateText& out, DateTextFault* fault) {
  text = trimmed(text);
  // The usual text, yyyy-mm-dd alone, in one pass.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    unsigned digits[8];
    bool all_digits = true;
    for (std::size_t i = 0, d = 0; i < 10; ++i) {
      if (i == 4 || i == 7) continue;
      // Unsigned subtraction wraps for characters below '0', so the single test for less than 10
      // rejects those on both sides of the digits.
      digits[d] = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
      all_digits = all_digits && digits[d] < 10;
      ++d;
    }
    // With a character that is no digit, control falls through to the reader below, which chooses
    // the fault.
    if (all_digits) {
      const auto year = static_cast<std::int32_t>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
      return checked(fault, out, year, static_cast<std::int32_t>(digits[4] * 10 + digits[5]),
                     static_cast<std::int32_t>(digits[6] * 10 + digits[7]));
    }
  }
  Reader reader(text);
  const std::size_t year_digits = reader.digit_run();
  // Text that does not start like a year and a hyphen is not_a_date, as 12/05/2024; after that
  // start, mistakes are faults of form, as 2024-1-5. The size is tested before the index, since
  // the text may end with its year.
  if (year_digits < 4 || year_digits > 5 || reader.rest().size() <= year_digits || reader.rest()[year_digits] != '-') {
    return failed(fault, Kind::not_a_date);
  }
  if (year_digits == 5 && reader.rest()[0] == '0') return failed(fault, Kind::form, Part::leading_zero);
  const auto year = reader.digits(year_digits);
  reader.take('-');
  const auto month = reader.digits(2);
  const bool month_ended = month && reader.take('-');
  const auto day = month_ended ? reader.digits(2) : std::nullopt;
  // A day is present only if the month and its hyphen were read, so this one test also covers the
  // dereference of month below.
  if (!day) return failed(fault, Kind::form);

  Part range = Part::none;
  std::int32_t range_number = 0;
  // Text that ends after the day skips read_time and has no time. Otherwise exactly one space or T
  // is taken; a second space fails at the hour's digits.
  if (!reader.at_end() && !((reader.take(' ') || reader.take('T')) && read_time(reader, out, range, range_number))) {
    return failed(fault, Kind::form);
  }
  return checked(fault, out, *year, *month, *day, range, range_number);
}

}  // namespace

// The fault may be null, and it is written only on failure.
std::optional<DateText> read_date_text(std::string_view text, DateTextFault* fault) {
  DateText out;
  if (!read_into(text, out, fault)) return std::nullopt;
  return out;
}

// Chosen by part alone; a fault without a part gets the list of accepted forms. Each sentence
// starts with "is not", ready to follow the text it speaks of.
std::string DateTextFault::reason() const {
  const std::string n = std::to_string(number);
  switch (part) {
    case Part::leading_zero:
      return "is not a date: a year of five digits, from 10000 on, has no leading zero (write yyyy-mm-dd up to 9999)";
    case Part::year:
      return "is not a date of the calendar: the year " + n + " lies past its last year, " +
             std::to_string(CALENDAR_YEAR_MAX);
    case Part::month:
      return "is not a date of the calendar: the month " + n + " is not 1 to 12";
    case Part::day:
      // The index is in range because checked reports a day only after the month has passed. For
      // 2023-02-30 this gives "February 2023 has 28 days".
      return "is not a date of the calendar: " + std::string(MONTH_NAMES[static_cast<std::size_t>(month - 1)]) + " " +
             std::to_string(year) + " has " + std::to_string(days_in_month(year, month)) + " days";
    case Part::hour:
      return "is not a moment: the hour " + n + " is not 0 to 23";
    case Part::minute:
      return "is not a moment: the minute " + n + " is not 0 to 59";
    case Part::second:
      return "is not a moment: the second " + n + " is not 0 to 59";
    case Part::zone:
      return "is not a moment: the zone's offset is not a time of day";
    case Part::none:
      break;
  }
  return std::string("is not a date: ").append(FORMS);
}

// date_value rounds toward the past, so a moment in the last instant of a day does not become the
// next day.
double date_value_of(const DateText& text) noexcept {
  if (!text.has_time) return static_cast<double>(text.day);
  return date_value(text.day, text.ticks, text.ticks_per_day);
}

std::optional<double> date_text_value(std::string_view text, DateTextFault* fault) {
  DateText read;
  if (!read_into(text, read, fault)) return std::nullopt;
  return date_value_of(read);
}

// Refuses any text with a time, even 00:00, instead of dropping the time.
std::optional<CivilDate> parse_iso_date(std::string_view text) {
  const std::optional<DateText> read = read_date_text(text);
  if (!read || read->has_time) return std::nullopt;
  return read->date;
}

}  // namespace refhost
