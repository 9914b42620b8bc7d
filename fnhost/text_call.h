#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "refhost/module.h"
#include "text_arguments.h"

// A call of a module's function read from texts: the command line's
// DATE1 DATE2 [BASIS] of `call` and `explain`, and a row's fields in `batch`.
namespace fnhost {

struct TextCall {
  std::uint64_t date1 = 0;  // the dates' bit patterns
  std::uint64_t date2 = 0;
  bool has_basis = false;
  std::string basis;  // assigned in place, so that it keeps its capacity from call to call
};

// What the messages call the two dates: DATE1 and DATE2 on the command line,
// date1 and date2 in a file.
struct DateNames {
  const char* first;
  const char* second;
};
inline constexpr DateNames COMMAND_LINE_DATES{"DATE1", "DATE2"};
inline constexpr DateNames FILE_DATES{"date1", "date2"};

// Reads `texts`, the function's arguments, into `call`: their count by the
// host layer's one rule of argument counts ("DATDIF takes 3 arguments, not
// 2"), then each date by parse_date_argument ("date1: 'x' is neither ..."),
// the basis as it is. False with the reason in `error`.
bool read_text_call(std::span<const std::string_view> texts, const refhost::FunctionInfo& function,
                    MissingForms missing, DateNames names, TextCall& call, std::string& error);

}  // namespace fnhost
