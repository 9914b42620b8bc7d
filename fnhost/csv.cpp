#include "csv.h"

#include <cstring>

namespace fnhost {

std::optional<std::vector<std::string>> split_csv_row(std::string_view row, std::string& error, char delimiter) {
  auto is_blank = [&](std::size_t at) { return at < row.size() && is_field_blank(row[at], delimiter); };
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
      if (i < row.size() && row[i] != delimiter) {
        error = row[i] == '\r' ? std::string(LONE_CR_REASON) : "text after a quoted field";
        return std::nullopt;
      }
    } else {
      while (i < row.size() && row[i] != delimiter) {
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
    ++i;  // the delimiter
  }
  return fields;
}

CsvRowScanner::State CsvRowScanner::state_at(const char* from, const char* to) const noexcept {
  while (to > from && is_field_blank(to[-1], delimiter_)) --to;
  if (to == from) return state_;  // blanks alone leave it where it stood
  return to[-1] == delimiter_ ? State::field_start : State::unquoted;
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
        state_ = State::unquoted;  // the field is closed: no field starts before the next delimiter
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
