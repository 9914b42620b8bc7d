/*
 * Turns argument texts into the 64-bit patterns a call takes, and results back into text.
 * parse_date_argument tries the missing forms, then a date, then a day number, and the order
 * decides which error is reported. yyyymmdd_date serves messages and converts no argument.
 */
#include "text_arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "frame/argument_block.h"
#include "refhost/date_text.h"
#include "refhost/text_format.h"

namespace fnhost {
namespace {

// A text as it may appear in a one-line message.
std::string quoted(std::string_view text) { return refhost::shown_bytes(text, '\'', 40); }

}  // namespace

// The view returned points into the caller's text; a text of blanks alone gives an empty view.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error, MissingForms missing) {
  text = trim_blanks(text);
  // Must precede the empty test, so that an empty field is missing in a file but an error on a
  // command line. "na" in lower case is not a missing form.
  if (text == "." || text == "NA" || (missing == MissingForms::of_files && text.empty())) {
    return frame::MISSING_VALUE_BITS;
  }
  if (text.empty()) {
    error = "empty date";
    return std::nullopt;
  }
  refhost::DateTextFault fault;
  if (const auto value = refhost::date_text_value(text, &fault)) return std::bit_cast<std::uint64_t>(*value);
  // Only a text that is not a date at all may still be a number; for other faults the date
  // reader's own reason is given.
  if (fault.kind != refhost::DateTextFault::Kind::not_a_date) {
    error = quoted(text) + " " + fault.reason();
    return std::nullopt;
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, value);
  // stop == end means the whole text was a number, such as 1e999; with trailing characters it
  // falls to the next message.
  if (code == std::errc::result_out_of_range && stop == end) {
    error = quoted(text) + " is a day number out of the range of a double";
    return std::nullopt;
  }
  if (code != std::errc{} || stop != end) {
    error = quoted(text) + " is neither a date (yyyy-mm-dd) nor a day number";
    return std::nullopt;
  }
  return std::bit_cast<std::uint64_t>(value);
}

std::optional<std::string> yyyymmdd_date(std::string_view text) {
  text = trim_blanks(text);
  if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::string iso =
      std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" + std::string(text.substr(6, 2));
  // Eight digits need not make a date: "20190115" gives 2019-01-15, but "20191340" becomes
  // 2019-13-40 and is refused.
  if (!refhost::read_date_text(iso)) return std::nullopt;
  return iso;
}

std::string format_value(const refhost::CallResult& result) {
  return result.missing() ? std::string(".") : refhost::number_text(result.value());
}

}  // namespace fnhost
