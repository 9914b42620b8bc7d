/*
 * Turns the text of a batch row into a call and settles which fields hold the call's arguments.
 * ColumnChoice::parse checks the option's list before any input is needed, and resolve later turns
 * it into 0-based fields, which go into the RowFormat that RowReader::read follows. Each row is
 * split into views, its arguments are picked by position, and read_text_call interprets them.
 * Failures are reported as a false or empty return with a reason in `error`, which callers put
 * into their own messages.
 */
#include "batch_rows.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "csv.h"
#include "refhost/text_format.h"

namespace fnhost {

namespace {

// Gives one field more than there are delimiters, so empty fields keep their place: "a,,b" gives
// "a", "" and "b", "a," ends with an empty field, and an empty line gives one empty field. The
// views point into `line`.
void split_plain_row(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t begin = 0;
  while (true) {
    const std::size_t at = line.find(delimiter, begin);
    const std::size_t end = at == std::string_view::npos ? line.size() : at;
    fields.push_back(line.substr(begin, end - begin));
    if (at == std::string_view::npos) return;
    begin = at + 1;
  }
}

// The fields of a row as views: of the line itself when it holds no quote,
// else of the fields the CSV reader unquoted into `unquoted`.
bool split_row(std::string_view line, bool has_quote, char delimiter, std::vector<std::string_view>& views,
               std::vector<std::string>& unquoted, std::string& error) {
  if (!has_quote) {
    // Outside quotes a carriage return ends no line: lines ended by CR alone
    // would otherwise read as one row of many fields.
    if (line.find('\r') != std::string_view::npos) {
      error = LONE_CR_REASON;
      return false;
    }
    split_plain_row(line, delimiter, views);
    return true;
  }
  std::optional<std::vector<std::string>> quoted = split_csv_row(line, error, delimiter);
  if (!quoted) return false;
  // The strings must be in `unquoted` before the views are made, since the views point into them
  // and last only until it is next replaced.
  unquoted = std::move(*quoted);
  views.assign(unquoted.begin(), unquoted.end());
  return true;
}

// The delimiter as a message shows it.
std::string delimiter_text(char delimiter) { return delimiter == '\t' ? "<TAB>" : std::string(1, delimiter); }

std::string plural(std::size_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

// Empty text is not digits, and neither is "+2" or "2a": such an entry of --columns counts as a
// name.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool RowReader::read(std::string_view line, bool has_quote, TextCall& row, std::string& error) {
  const RowFormat& format = format_;
  if (!split_row(line, has_quote, format.delimiter, views_, unquoted_, error)) return false;
  const std::size_t count = views_.size();
  std::string_view* const arguments = arguments_;
  std::size_t given = 0;
  if (format.columns.empty()) {
    // With no columns chosen the count must be exactly 2 or 3, which also keeps the copy below
    // within the three places of arguments_.
    if (count < 2 || count > 3) {
      if (format.delimiter == ',') {
        error = "expected date1,date2[,basis] but found ";
      } else {
        const std::string d = delimiter_text(format.delimiter);
        error = "expected date1" + d + "date2[" + d + "basis] but found ";
      }
      error += std::to_string(count);
      error += count == 1 ? " field" : " fields";
      return false;
    }
    given = count;
    for (std::size_t i = 0; i < count; ++i) arguments[i] = views_[i];
  } else {
    // The chosen columns must number no more than the three places of arguments_. Fields not
    // chosen are ignored, however many the row has.
    given = format.columns.size();
    for (std::size_t i = 0; i < given; ++i) {
      const std::size_t column = format.columns[i];
      // Columns are 0-based here and from 1 in the message: column 3 of a row of 3 fields is
      // reported as "no column 4".
      if (column >= count) {
        error = "the row has " + plural(count, "field", "fields") + ", no column " + std::to_string(column + 1);
        return false;
      }
      arguments[i] = views_[column];
    }
  }
  // Set before the texts are interpreted, so arguments() covers this row even when read_text_call
  // rejects it.
  given_ = given;
  return read_text_call(std::span(arguments, given), function_, MissingForms::of_files, FILE_DATES, row, error);
}

bool parse_batch_row(std::string_view line, const refhost::FunctionInfo& function, TextCall& row, std::string& error,
                     const RowFormat& format) {
  return RowReader(function, format).read(line, line.find('"') != std::string_view::npos, row, error);
}

std::optional<ColumnChoice> ColumnChoice::parse(std::string_view list, const refhost::FunctionInfo& function,
                                                bool header, std::string& error) {
  ColumnChoice choice;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = list.find(',', begin);
    // The last entry runs to the end of the list. A trailing comma therefore leaves an empty
    // entry, refused like the one in "2,,4".
    const std::string_view entry = list.substr(begin, comma == std::string_view::npos ? list.npos : comma - begin);
    if (entry.empty()) {
      error = "--columns takes positions from 1 or column names, separated by commas, with none empty";
      return std::nullopt;
    }
    if (all_digits(entry)) {
      std::size_t position = 0;
      const auto [stop, code] = std::from_chars(entry.data(), entry.data() + entry.size(), position);
      // Refuses 0 and digits too long for std::size_t, for which from_chars reports an error.
      // resolve relies on this when it converts the entry again and subtracts 1.
      if (code != std::errc{} || stop != entry.data() + entry.size() || position < 1) {
        error = "--columns: " + std::string(entry) + " is not a position from 1";
        return std::nullopt;
      }
    } else if (!header) {
      error = "--columns: '" + std::string(entry) + "' is a column name, which needs --header";
      return std::nullopt;
    }
    choice.entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  const std::size_t count = choice.entries.size();
  if (count < function.min_arguments || count > function.max_arguments) {
    error = "--columns names " + plural(count, "column", "columns") + ", and " + function.name + " takes " +
            std::to_string(function.min_arguments) +
            (function.min_arguments == function.max_arguments ? "" : " or " + std::to_string(function.max_arguments)) +
            " arguments";
    return std::nullopt;
  }
  return choice;
}

bool ColumnChoice::has_names() const {
  return std::any_of(entries.begin(), entries.end(), [](const std::string& entry) { return !all_digits(entry); });
}

bool ColumnChoice::resolve(std::string_view header_row, char delimiter, std::vector<std::size_t>& columns,
                           std::string& error) const {
  std::vector<std::string_view> views;
  std::vector<std::string> unquoted;
  // The header row is split only when a name must be found in it, so with positions alone its
  // contents don't matter and it may be empty.
  if (has_names() &&
      !split_row(header_row, header_row.find('"') != std::string_view::npos, delimiter, views, unquoted, error)) {
    error = "the header row: " + error;
    return false;
  }
  columns.clear();
  for (const std::string& entry : entries) {
    if (all_digits(entry)) {
      // Position "4" becomes field 3. Whether a row has that many fields is checked for each row
      // by RowReader::read.
      columns.push_back(static_cast<std::size_t>(std::stoull(entry)) - 1);
      continue;
    }
    // Names match byte for byte, so letter case and surrounding blanks count.
    const auto found = std::find(views.begin(), views.end(), entry);
    if (found == views.end()) {
      std::string names;
      for (std::size_t i = 0; i < views.size() && i < 8; ++i) {
        names += (i == 0 ? "" : ", ") + refhost::shown_bytes(views[i], '\'', 30);
      }
      if (views.size() > 8) names += ", ...";
      error =
          "--columns: the header has no column " + refhost::shown_bytes(entry, '\'', 30) + " (it has " + names + ")";
      return false;
    }
    // A name found twice is refused rather than taken at its first place, as the choice would be
    // ambiguous.
    if (std::find(std::next(found), views.end(), entry) != views.end()) {
      error = "--columns: the header has more than one column " + refhost::shown_bytes(entry, '\'', 30);
      return false;
    }
    columns.push_back(static_cast<std::size_t>(found - views.begin()));
  }
  return true;
}

// An empty line counts as blank, but a carriage return does not, so the caller removes the one of
// a CRLF end first.
bool is_blank_line(std::string_view line) noexcept {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace fnhost
