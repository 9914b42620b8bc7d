#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "refhost/call.h"
#include "refhost/module.h"

namespace fnhost {

// The longest line batch reads, its end of line not counted.
inline constexpr std::size_t BATCH_MAX_LINE = 64 * 1024;

// One row of batch input turned into a call, or the reason it cannot be.
struct BatchRow {
  std::uint64_t date1 = 0;
  std::uint64_t date2 = 0;
  bool has_basis = false;
  std::string basis;
};
bool parse_batch_row(std::string_view line, const refhost::FunctionInfo& function, BatchRow& row, std::string& error);

// A line holding nothing but spaces and tabs, or nothing at all.
bool is_blank_line(std::string_view line) noexcept;

struct BatchOptions {
  bool mark_errors = false;  // mark a malformed row and go on, instead of stopping
  bool header = false;       // the first line is a header, passed through
  bool progress = false;     // a progress line on standard error
  unsigned jobs = 1;         // threads that read, evaluate and format rows
};

struct BatchSummary {
  std::uint64_t rows = 0;
  std::uint64_t marked = 0;
  bool failed = false;  // stopped at an error; its message went to `errors`
};

// Evaluates every row "date1,date2[,basis]" of `input` with the module's function
// and writes the row back with ",result,status" appended; output line N is
// input line N. A blank line is written back as it is, a byte-order mark at the
// start is dropped, and with `header` the first line gets ",result,status". A
// malformed row stops the run with a message naming its line, or with
// mark_errors is written back with ",.,error" (an overlong line as ",.,error"
// alone) and the run goes on. A failed write stops the run.
//
// With jobs > 1 the rows are cut into blocks that `jobs` threads evaluate, this
// thread among them, while it also reads the input and writes the finished
// blocks in input order; a fixed number of blocks is in use at any time, so
// memory does not grow with the input. The output, the messages and the
// summary are those of jobs = 1.
BatchSummary run_batch(const refhost::FunctionInfo& function, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options);

}  // namespace fnhost
