#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/call.h"

// How fnhost reads and writes the values of a call.
namespace fnhost {

// The text without the spaces and tabs around it.
std::string_view trim_blanks(std::string_view text);

// A date argument: an ISO date of the host's calendar (yyyy-mm-dd, or
// yyyyy-mm-dd for the years from 10000), a day number (any decimal the standard
// parser reads, fractions and exponents included), or "." for the missing
// value; spaces and tabs around it are ignored. Gives the value's 64-bit
// pattern, or nullopt with a reason in `error`.
std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error);

// The result as number_text writes it, or "." for the missing value.
std::string format_value(const refhost::CallResult& result);

// Splits one CSV row into fields. A field may be quoted ("..."), with "" for a
// quote inside it; blanks (spaces, tabs) between a quoted field and its commas
// are dropped, an unquoted field keeps them. Gives nullopt with a reason for a
// malformed row.
std::optional<std::vector<std::string>> split_csv_row(std::string_view row, std::string& error);

}  // namespace fnhost
