#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How fnhost reads CSV, as RFC 4180 writes it and as spreadsheets, pandas and R
// write it: a row's fields, and where rows end in a stream of bytes.
namespace fnhost {

// The blanks around a quoted field: spaces, and tabs unless they separate the fields.
constexpr bool is_field_blank(char c, char delimiter) noexcept { return c == ' ' || (c == '\t' && delimiter != '\t'); }

// Splits one CSV row into fields, separated by `delimiter` (a comma unless
// told otherwise). A field may be quoted ("..."), with "" for a quote inside
// it, and may then hold delimiters and line breaks; blanks between a quoted
// field and its delimiters are dropped, an unquoted field keeps them. A
// carriage return or a line feed outside a quoted field is refused: the row's
// own end of line is not part of it. Gives nullopt with a reason for a
// malformed row.
std::optional<std::vector<std::string>> split_csv_row(std::string_view row, std::string& error, char delimiter = ',');

// The reason given for a carriage return outside a quoted field, which is no
// end of line: a file whose lines end in CR alone reads as one long line.
inline constexpr std::string_view LONE_CR_REASON =
    "a carriage return (CR) that ends no line: lines must end with LF or CRLF, not CR alone";

// Finds where CSV rows end, reading the quoting as split_csv_row does (with the
// same delimiter): a row ends at a line feed outside a quoted field. A quote
// opens a quoted field only at the start of a field (blanks before it allowed); the field then runs
// to its closing quote ("" inside it is a quote) and may hold line breaks. A
// quote anywhere else quotes nothing (split_csv_row refuses it). The bytes of
// a row may come in pieces: the scanner keeps where it stands between them.
class CsvRowScanner {
 public:
  explicit CsvRowScanner(char delimiter = ',') noexcept : delimiter_(delimiter) {}

  // The end of the row, just after its line feed, within [at, end); or nullptr
  // when the bytes run out first, and the next call goes on with the next
  // bytes of the same row. Reads each byte at most a few times over.
  const char* find_row_end(const char* at, const char* end) noexcept;

  // Whether the bytes given so far end inside a quoted field (after a quote
  // in one, they may end it: that is not counted as inside).
  bool in_quotes() const noexcept { return state_ == State::quoted; }

 private:
  enum class State : unsigned char {
    field_start,      // only blanks since a delimiter or the start of the row
    unquoted,         // inside a field that is not quoted, or after a closed one
    quoted,           // inside a quoted field
    quote_in_quoted,  // just after a quote inside a quoted field: its end, or the first of ""
  };
  // Where the scan stands at `to`, from `state_` at `from`, with neither a quote
  // nor a line feed between them.
  State state_at(const char* from, const char* to) const noexcept;

  State state_ = State::field_start;
  char delimiter_;
};

}  // namespace fnhost
