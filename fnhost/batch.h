#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "refhost/call.h"
#include "refhost/module.h"

namespace fnhost {

// Reads lines from a stream through a fixed buffer, so a file of any length
// needs no more memory than its longest allowed line.
class LineReader {
 public:
  static constexpr std::size_t MAX_LINE = 64 * 1024;

  explicit LineReader(std::FILE* input) : input_(input) {}

  enum class Status { line, end, too_long, read_error };
  // The next line without its end of line (LF or CRLF); valid until the next call.
  Status next(std::string_view& line);
  std::uint64_t line_number() const noexcept { return line_number_; }

 private:
  std::FILE* input_;
  char buffer_[MAX_LINE + 2];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t line_number_ = 0;
};

// One row of batch input turned into a call, or the reason it cannot be.
struct BatchRow {
  std::uint64_t date1 = 0;
  std::uint64_t date2 = 0;
  bool has_basis = false;
  std::string basis;
};
bool parse_batch_row(std::string_view line, const refhost::FunctionInfo& function, BatchRow& row, std::string& error);

struct BatchOptions {
  bool mark_errors = false;  // mark a malformed row and go on, instead of stopping
  bool progress = false;     // a progress line on standard error
};

struct BatchSummary {
  std::uint64_t rows = 0;
  std::uint64_t marked = 0;
  bool failed = false;  // stopped at an error; its message went to `errors`
};

// Evaluates every row "date1,date2[,basis]" of `input` with the module's function
// and writes the row back with ",result,status" appended. A malformed row stops
// the run with a message naming its line, or with mark_errors is written back
// with ",.,error" and the run goes on.
BatchSummary run_batch(const refhost::Module& module, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options);

}  // namespace fnhost
