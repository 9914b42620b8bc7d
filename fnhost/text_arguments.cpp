#include "text_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "frame/argument_block.h"
#include "refhost/calendar.h"
#include "text_format.h"

namespace fnhost {
namespace {

// A text as it may appear in a one-line message.
std::string quoted(std::string_view text) { return shown_bytes(text, '\'', 40); }

}  // namespace

std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error) {
  if (text == ".") return frame::MISSING_VALUE_BITS;
  if (text.empty()) {
    error = "empty date";
    return std::nullopt;
  }
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (const auto date = refhost::parse_iso_date(text)) {
      return std::bit_cast<std::uint64_t>(static_cast<double>(*refhost::day_number(*date)));
    }
    error = quoted(text) + " is not a date of the calendar (yyyy-mm-dd)";
    return std::nullopt;
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, value);
  if (code != std::errc{} || stop != end) {
    error = quoted(text) + " is neither a date (yyyy-mm-dd) nor a day number";
    return std::nullopt;
  }
  return std::bit_cast<std::uint64_t>(value);
}

std::string format_value(const refhost::CallResult& result) {
  return result.missing() ? std::string(".") : number_text(result.value());
}

std::optional<std::vector<std::string>> split_csv_row(std::string_view row, std::string& error) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < row.size() && row[i] == '"') {
      ++i;
      while (true) {
        if (i >= row.size()) {
          error = "unterminated quoted field";
          return std::nullopt;
        }
        if (row[i] == '"') {
          if (i + 1 < row.size() && row[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += row[i++];
      }
      if (i < row.size() && row[i] != ',') {
        error = "text after a quoted field";
        return std::nullopt;
      }
    } else {
      while (i < row.size() && row[i] != ',') {
        if (row[i] == '"') {
          error = "quote inside an unquoted field";
          return std::nullopt;
        }
        field += row[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i >= row.size()) break;
    ++i;  // the comma
  }
  return fields;
}

}  // namespace fnhost
