#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/module.h"
#include "text_call.h"

// The rows of fnhost batch's input as calls: where a row's arguments are (the
// delimiter, the columns), and a row read as a call.
namespace fnhost {

// How the fields of a row are read: the delimiter between them, and which
// fields hold the call's arguments (0-based, in the arguments' order; none:
// the row itself is the call, date1,date2[,basis]).
struct RowFormat {
  char delimiter = ',';
  std::vector<std::size_t> columns;
};

// The columns of --columns: a list of 2 or 3 entries, each a position from 1
// or, when the input has a header, the name of a column of it (an entry of
// digits only is a position, as csvcut reads one). The names are found in the
// header row once it is read.
struct ColumnChoice {
  std::vector<std::string> entries;
  // Parses "2,3,4" or "start,end,basis" (a comma between entries, whatever the
  // delimiter of the input); nullopt with a reason for a list that cannot be
  // one of the function's calls.
  static std::optional<ColumnChoice> parse(std::string_view list, const refhost::FunctionInfo& function, bool header,
                                           std::string& error);
  // The 0-based fields, the names looked up in the header row (read with
  // `delimiter`); false with a reason when a name is not there, or twice.
  bool resolve(std::string_view header_row, char delimiter, std::vector<std::size_t>& columns,
               std::string& error) const;
  bool has_names() const;
};

// One row of batch input read as a call (read_text_call), or the reason it
// cannot be. An empty date field and NA stand for the missing date, as '.' does.
bool parse_batch_row(std::string_view line, const refhost::FunctionInfo& function, TextCall& row, std::string& error,
                     const RowFormat& format = {});

// A line holding nothing but spaces and tabs, or nothing at all.
bool is_blank_line(std::string_view line) noexcept;

// A reader of rows as calls, keeping its room for a row's fields from row to
// row, so that a row without quotes costs no allocation.
class RowReader {
 public:
  RowReader(const refhost::FunctionInfo& function, const RowFormat& format) : function_(function), format_(format) {}
  // The row's call (`has_quote`: whether the line holds a quote, which sends it
  // through the full CSV reader); false with the reason in `error`.
  bool read(std::string_view line, bool has_quote, TextCall& row, std::string& error);
  // The texts of the call's arguments in the row last read, as they stand in it.
  std::span<const std::string_view> arguments() const noexcept { return {arguments_, given_}; }

 private:
  const refhost::FunctionInfo& function_;
  const RowFormat& format_;
  std::vector<std::string_view> views_;
  std::vector<std::string> unquoted_;
  std::string_view arguments_[3];
  std::size_t given_ = 0;
};

}  // namespace fnhost
