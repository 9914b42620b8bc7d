#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "refhost/calendar.h"
#include "refhost/moment.h"

// The one reader of date texts for every host that reads them (fnhost's
// arguments and CSV files, the R package's character dates): a calendar date,
// with or without a time of day, as people and programs write them.
namespace refhost {

// A date text read: its calendar date and day number, and the time of day as
// `ticks` of `ticks_per_day` since midnight (0 of 1 for a date alone).
struct DateText {
  CivilDate date;
  std::int64_t day = 0;
  Ticks ticks = 0;
  Ticks ticks_per_day = 1;
  bool has_time = false;
};

// Reads a date text, spaces and tabs around it ignored:
//   yyyy-mm-dd                  a date of the calendar; from 10000 on the year
//                               has five digits (yyyyy-mm-dd), never a leading 0
//   DATE hh:mm[:ss[.fraction]]  with a time of day after one space or a 'T'
//                               (2019-01-15 13:45:30.25, 2019-01-15T13:45); any
//                               number of fraction digits, those past the 18th
//                               dropped (a moment is never taken later)
//   ... Z, ... +hh[:mm]         a zone after the time: the wall clock the text
//                               shows is read, as the hosts read a zoned moment
// Gives nullopt for anything else, and `fault` (when given) says what is wrong.
struct DateTextFault {
  enum class Kind {
    not_a_date,  // it does not begin as a date does (four or five digits, then '-')
    form,        // it begins as one, but is not of one of the forms above
    value,       // of a form above, but a part names nothing (month 13, 30 February, 24:00)
  };
  // What exactly, for the words of reason().
  enum class Part { none, leading_zero, year, month, day, hour, minute, second, zone };
  Kind kind = Kind::not_a_date;
  Part part = Part::none;
  std::int32_t year = 0;  // the year, month and the number that is out of range
  std::int32_t month = 0;
  std::int32_t number = 0;

  // In words that follow the text in a message: "is not a date of the
  // calendar: February 2019 has 28 days". Made only when asked for: a reader
  // of many texts that are day numbers pays nothing for them.
  std::string reason() const;
};
std::optional<DateText> read_date_text(std::string_view text, DateTextFault* fault = nullptr);

// The host's date value of a date text: its day number, plus the time of day
// by the rule for moments (date_value: the greatest double not after it).
double date_value_of(const DateText& text) noexcept;

// read_date_text and date_value_of in one.
std::optional<double> date_text_value(std::string_view text, DateTextFault* fault = nullptr);

// A date alone as read_date_text reads it: yyyy-mm-dd, or yyyyy-mm-dd from
// the year 10000, blanks around it ignored; nullopt unless it names a real
// date of the calendar.
std::optional<CivilDate> parse_iso_date(std::string_view text);

}  // namespace refhost
