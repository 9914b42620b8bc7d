#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "refhost/call.h"

// How fnhost reads and writes the values of a call: dates and results.
namespace fnhost {

// The text without the spaces and tabs around it.
std::string_view trim_blanks(std::string_view text);

// Which texts stand for the missing date: "." and NA (as R writes it) on a
// command line; in a file also an empty field, as pandas writes one.
enum class MissingForms { dot, of_files };

// A date argument: a date text of the host layer's reader (yyyy-mm-dd,
// yyyyy-mm-dd from the year 10000, either with a time of day:
// refhost::read_date_text), a day number (any decimal the standard parser
// reads, fractions and exponents included), or a missing value; spaces and
// tabs around it are ignored. Gives the value's 64-bit pattern, or nullopt
// with a reason in `error`.
std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error,
                                                 MissingForms missing = MissingForms::dot);

// For a day number text of eight digits that reads as a date written
// yyyymmdd ("20190115"), that date as yyyy-mm-dd; as a day number it lies far
// past the usable range, so the call gives the missing value, and a message
// says what was likely meant. nullopt for any other text.
std::optional<std::string> yyyymmdd_date(std::string_view text);

// The result as refhost::number_text writes it, or "." for the missing value.
std::string format_value(const refhost::CallResult& result);

}  // namespace fnhost
