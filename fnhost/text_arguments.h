#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/call.h"

// How fnhost reads and writes the values of a call.
namespace fnhost {

// A date argument: an ISO date (yyyy-mm-dd) of the host's calendar, a day number
// (any decimal the standard parser reads, fractions and exponents included), or
// "." for the missing value. Gives the value's 64-bit pattern, or nullopt with a
// reason in `error`.
std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error);

// The shortest decimal that reads back to the same double ("-0" for negative
// zero), or "." for the missing value.
std::string format_value(const refhost::CallResult& result);

// Splits one CSV row into fields. A field may be quoted ("..."), with "" for a
// quote inside it. Gives nullopt with a reason for a malformed row.
std::optional<std::vector<std::string>> split_csv_row(std::string_view row, std::string& error);

}  // namespace fnhost
