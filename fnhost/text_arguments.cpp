#include "text_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "frame/argument_block.h"
#include "refhost/calendar.h"
#include "text_format.h"

namespace fnhost {
namespace {

// A text as it may appear in a one-line message.
std::string quoted(std::string_view text) { return shown_bytes(text, '\'', 40); }

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

namespace {

// "yyyy-mm-dd" or, for the years 10000 and on, "yyyyy-mm-dd": the usable dates
// run to 20000-12-26. Its day number, or nullopt; `shaped` tells a text of
// this shape that names no day of the calendar from one of another shape.
std::optional<std::int64_t> iso_day_number(std::string_view text, bool& shaped) {
  shaped = false;
  if (text.size() != 10 && text.size() != 11) return std::nullopt;
  const std::size_t year_digits = text.size() - 6;
  if (text[year_digits] != '-' || text[year_digits + 3] != '-') return std::nullopt;
  std::int32_t parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, year_digits + 1, year_digits + 4};
  const std::size_t widths[3] = {year_digits, 2, 2};
  for (int part = 0; part < 3; ++part) {
    for (std::size_t i = starts[part]; i < starts[part] + widths[part]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[part] = parts[part] * 10 + (text[i] - '0');
    }
  }
  shaped = true;
  // A five-digit year starts with a non-zero digit: 09999 is not a way to write 9999.
  if (year_digits == 5 && text[0] == '0') return std::nullopt;
  return refhost::day_number({parts[0], parts[1], parts[2]});
}

}  // namespace

std::optional<std::uint64_t> parse_date_argument(std::string_view text, std::string& error) {
  text = trim_blanks(text);
  if (text == ".") return frame::MISSING_VALUE_BITS;
  if (text.empty()) {
    error = "empty date";
    return std::nullopt;
  }
  bool shaped = false;
  if (const auto day = iso_day_number(text, shaped)) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(*day));
  }
  if (shaped) {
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
  auto is_blank = [&](std::size_t at) { return at < row.size() && (row[at] == ' ' || row[at] == '\t'); };
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    // Blanks before an opening quote are not part of the field.
    std::size_t start = i;
    while (is_blank(start)) ++start;
    if (start < row.size() && row[start] == '"') {
      i = start + 1;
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
      // Nor are blanks after the closing quote.
      while (is_blank(i)) ++i;
      if (i < row.size() && row[i] != ',') {
        error = row[i] == '\r' ? std::string(LONE_CR_REASON) : "text after a quoted field";
        return std::nullopt;
      }
    } else {
      while (i < row.size() && row[i] != ',') {
        if (row[i] == '"') {
          error = "quote inside an unquoted field";
          return std::nullopt;
        }
        if (row[i] == '\r') {
          error = LONE_CR_REASON;
          return std::nullopt;
        }
        if (row[i] == '\n') {
          error = "a line break outside a quoted field";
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

CsvRowScanner::State CsvRowScanner::state_at(const char* from, const char* to) const noexcept {
  while (to > from && (to[-1] == ' ' || to[-1] == '\t')) --to;
  if (to == from) return state_;  // blanks alone leave it where it stood
  return to[-1] == ',' ? State::field_start : State::unquoted;
}

const char* CsvRowScanner::find_row_end(const char* at, const char* const end) noexcept {
  // Outside quotes the next line feed ends the row unless a quote before it
  // opens a quoted field; so the bytes are searched for those two, not read
  // one by one. `newline` is the next line feed (or `end`) once looked for.
  const char* newline = nullptr;
  while (at < end) {
    if (state_ == State::quoted) {
      const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
      if (quote == nullptr) return nullptr;
      at = quote + 1;
      state_ = State::quote_in_quoted;
      continue;
    }
    if (state_ == State::quote_in_quoted) {
      if (*at == '"') {
        state_ = State::quoted;  // "" inside the field
        ++at;
      } else {
        state_ = State::unquoted;  // the field is closed: no field starts before the next comma
      }
      continue;
    }
    if (newline == nullptr || newline < at) {
      newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      if (newline == nullptr) newline = end;
    }
    const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(newline - at)));
    if (quote == nullptr) {
      if (newline < end) {
        state_ = State::field_start;
        return newline + 1;
      }
      state_ = state_at(at, end);
      return nullptr;
    }
    state_ = state_at(at, quote) == State::field_start ? State::quoted : State::unquoted;
    at = quote + 1;
  }
  return nullptr;
}

}  // namespace fnhost
