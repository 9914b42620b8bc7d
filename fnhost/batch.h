#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_rows.h"
#include "block_reader.h"
#include "refhost/call.h"
#include "refhost/module.h"

namespace fnhost {

// The longest text --missing may write for a missing result.
inline constexpr std::size_t BATCH_MISSING_RESULT_MAX = 16;

struct BatchOptions {
  bool mark_errors = false;                            // mark a malformed row and go on, instead of stopping
  bool header = false;                                 // the first row that is not blank is a header, passed through
  bool progress = false;                               // a progress line on standard error
  unsigned jobs = 1;                                   // threads that read, evaluate and format rows
  char delimiter = ',';                                // between the fields, and before the result and status appended
  std::string missing_result = ".";                    // what a missing result is written as
  std::optional<ColumnChoice> columns = std::nullopt;  // where the arguments are; none: the row is the call
  // Each row through the module's entry point, rather than through the column
  // evaluation that gives the same bits (for checking and for benchmarks).
  bool through_modules = false;
};

struct BatchSummary {
  std::uint64_t rows = 0;
  std::uint64_t marked = 0;
  std::uint64_t marked_lines = 0;  // the lines of the marked rows, none of them evaluated
  bool failed = false;             // stopped at an error; its message went to `errors`
  // Date fields that read as day numbers far past the usable range but as
  // dates written yyyymmdd (20190115), their results missing: how many, and
  // the first of them, its line and text.
  std::uint64_t yyyymmdd_fields = 0;
  std::uint64_t yyyymmdd_line = 0;
  std::string yyyymmdd_text;
};

// Evaluates every row "date1,date2[,basis]" of `input` with the module's function
// (or the fields the columns name, and with another delimiter) and writes the
// row back with ",result,status" appended (the delimiter before each) before
// its end of line, which is written as it came (LF or CRLF; a last line without one gets
// the end of the line before it, LF when there is none). A quoted field may
// hold line breaks, as RFC 4180 allows: its row is then several lines, written
// back with them and the outcome on its last line, so output line N is input
// line N; messages name the lines a row spans ("lines 4 to 6"). A blank line
// is written back as it is, a byte-order mark at the start is dropped, and with
// `header` the first row that is not blank gets ",result,status" (blank lines
// before it pass as blank lines). A missing result is written as
// `missing_result`. A malformed row stops the run
// with a message naming its line, or with mark_errors is written back with
// ",.,error" (an overlong row as ",.,error" alone on its last line, its other
// lines left empty) and the run goes on. A failed write stops the run. With
// columns named, the header row gives their fields before any row is read; a
// name it lacks stops the run at line 1.
//
// With jobs > 1 the rows are cut into blocks that `jobs` threads evaluate, this
// thread among them, while it also reads the input and writes the finished
// blocks in input order. The blocks in use number BATCH_BLOCKS_PER_JOB per job plus
// two, and a block never holds more than BATCH_BLOCK_MEMORY, so memory does not
// grow with the input: batch_memory(jobs) bounds it. The output, the messages
// and the summary are those of jobs = 1.
BatchSummary run_batch(const refhost::FunctionInfo& function, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options);

// Blocks in use per job; two more are being read and written.
inline constexpr std::size_t BATCH_BLOCKS_PER_JOB = 2;

// The most a block of rows holds: its input (BATCH_BLOCK_INPUT), its output
// and its messages, each
// reserved once at its bound. A block whose output or messages would pass
// their bound is evaluated in parts, each written before the next is made.
inline constexpr std::size_t BATCH_BLOCK_OUTPUT = 256 * 1024;
inline constexpr std::size_t BATCH_BLOCK_ERRORS = 32 * 1024;
inline constexpr std::size_t BATCH_BLOCK_MEMORY = BATCH_BLOCK_INPUT + BATCH_BLOCK_OUTPUT + BATCH_BLOCK_ERRORS;

// The most memory run_batch's blocks and reader take with `jobs` threads.
constexpr std::size_t batch_memory(unsigned jobs) {
  return (BATCH_BLOCKS_PER_JOB * (jobs < 1 ? 1 : jobs) + 2) * BATCH_BLOCK_MEMORY + BATCH_READER_MEMORY;
}

// What batch_memory may reach when --jobs is not given: with the few MiB the
// program takes besides (its code, libraries, buffers and thread stacks), the
// process stays under 16 MiB whatever the number of cores.
inline constexpr std::size_t BATCH_DEFAULT_MEMORY = 10 * 1024 * 1024;

// The most jobs whose batch_memory is within BATCH_DEFAULT_MEMORY.
inline constexpr unsigned BATCH_DEFAULT_JOBS_MAX = static_cast<unsigned>(
    ((BATCH_DEFAULT_MEMORY - BATCH_READER_MEMORY) / BATCH_BLOCK_MEMORY - 2) / BATCH_BLOCKS_PER_JOB);

// The default of --jobs: one per core available, at most BATCH_DEFAULT_JOBS_MAX.
constexpr unsigned default_batch_jobs(unsigned cores) {
  return cores < 1 ? 1 : cores < BATCH_DEFAULT_JOBS_MAX ? cores : BATCH_DEFAULT_JOBS_MAX;
}

}  // namespace fnhost
