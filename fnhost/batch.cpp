#include "batch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "csv.h"
#include "ordered_pipeline.h"
#include "refhost/column.h"
#include "refhost/functions.h"
#include "refhost/text_format.h"
#include "text_arguments.h"
#include "text_call.h"

namespace fnhost {

namespace {

// The most one message takes: its line numbers and a reason of a few hundred
// bytes at most (shown texts are cut at 40 bytes); a longer one is cut here.
constexpr std::size_t MESSAGE_MAX = 512;
// The most ",result,status" takes: a number as refhost::write_number writes it
// (or the text of a missing result, no longer) and a 32-bit status.
constexpr std::size_t OUTCOME_MAX = 1 + refhost::NUMBER_TEXT_MAX + 1 + 11;
static_assert(BATCH_MISSING_RESULT_MAX <= refhost::NUMBER_TEXT_MAX);
// The most of a date field that looks like a date written yyyymmdd kept for its message (its blanks around).
constexpr std::size_t YYYYMMDD_TEXT_MAX = 40;
// A block's output and messages have room for at least one row whatever it is.
static_assert(BATCH_BLOCK_OUTPUT >= BATCH_BLOCK_INPUT + OUTCOME_MAX);
static_assert(BATCH_BLOCK_ERRORS >= 2 * MESSAGE_MAX);

// A run of whole input rows, as the reader gives them, and once evaluated
// what they give. Its texts are reserved at their bounds once, so a block
// never takes more memory than BATCH_BLOCK_MEMORY, however often it is reused.
struct Block : RowBlock {
  Block() {
    output.reserve(BATCH_BLOCK_OUTPUT);
    errors.reserve(BATCH_BLOCK_ERRORS);
    yyyymmdd_text.reserve(YYYYMMDD_TEXT_MAX);
  }

  // Where the evaluation stands: it is done in parts when the output or the
  // messages of the whole would pass their bounds.
  std::size_t evaluated = 0;  // the bytes of `input` evaluated
  std::uint64_t next_line = 1;
  bool finished = false;  // every row evaluated, and what follows them

  // What the part last evaluated gives.
  std::uint64_t empty_lines = 0;  // to write before `output`: the lines of an overlong row but its last
  std::string_view empty_line_end = LF;
  std::string output;
  std::string errors;
  std::uint64_t rows = 0;
  std::uint64_t marked = 0;
  std::uint64_t marked_lines = 0;
  std::uint64_t yyyymmdd_fields = 0;  // date fields that look like dates written yyyymmdd, the first:
  std::uint64_t yyyymmdd_line = 0;
  std::string yyyymmdd_text;
  bool failed = false;  // a row stopped the run; output and errors end with it
};

// What every block's evaluation shares: the function, the options, and where
// a row's arguments are, settled by the reader from the header row before any
// block is evaluated and only read after.
struct Evaluation {
  const refhost::FunctionInfo& function;
  const BatchOptions& options;
  RowFormat format;
  std::string format_error;  // why the columns named could not be found: the run stops at line 1

  // The fields of the columns --columns names, from the header row, the
  // input's first row (none when it is overlong or the input is empty).
  void settle_columns(std::optional<std::string_view> first_row) {
    if (!options.columns) return;
    std::string_view header;
    if (options.header && first_row) {
      header = *first_row;
    } else if (options.columns->has_names()) {
      format_error = "--columns names columns, and the input has no header row to find them in";
      return;
    }
    options.columns->resolve(header, options.delimiter, format.columns, format_error);
  }
};

// ",result,status" (with the input's delimiter) and the end of line, as
// format_value writes the result.
void append_outcome(std::string& output, const refhost::CallResult& result, char delimiter, std::string_view missing,
                    std::string_view end) {
  char text[OUTCOME_MAX + 2];
  char* at = text;
  *at++ = delimiter;
  if (result.missing()) {
    at = std::copy(missing.begin(), missing.end(), at);
  } else {
    at = refhost::write_number(at, at + refhost::NUMBER_TEXT_MAX, result.value());
  }
  *at++ = delimiter;
  at = std::to_chars(at, text + OUTCOME_MAX, result.status).ptr;
  at = std::copy(end.begin(), end.end(), at);
  output.append(text, static_cast<std::size_t>(at - text));
}

// "fnhost: batch: line N: reason" (or "lines N to M" for a row of several
// lines) and a line feed, at most MESSAGE_MAX bytes.
void append_message(std::string& errors, std::uint64_t first, std::uint64_t last, std::string_view reason) {
  const std::size_t start = errors.size();
  errors += first == last ? "fnhost: batch: line " : "fnhost: batch: lines ";
  errors += std::to_string(first);
  if (first != last) {
    errors += " to ";
    errors += std::to_string(last);
  }
  errors += ": ";
  errors += reason;
  if (errors.size() - start > MESSAGE_MAX - 1) {
    errors.resize(start + MESSAGE_MAX - 4);
    errors += "...";
  }
  errors += '\n';
}

// The rows' evaluation: a function of the table through the column
// evaluation, each distinct basis text recognised once; with through_modules,
// or for a function the table does not have, each row through the module's
// entry point, its basis text borrowed rather than copied.
class RowEvaluator {
 public:
  RowEvaluator(const refhost::FunctionInfo& function, bool through_modules)
      : with_basis_(function.entry, true),
        without_basis_(function.entry, false),
        row_(through_modules ? nullptr : table_row(function)),
        column_with_basis_(row_ != nullptr ? *row_ : refhost::DATDIF, true),
        column_without_basis_(row_ != nullptr ? *row_ : refhost::DATDIF, false),
        bases_(column_with_basis_) {}

  refhost::CallResult operator()(const TextCall& row) {
    if (row_ == nullptr) {
      if (!row.has_basis) return without_basis_.evaluate_bits(row.date1, row.date2);
      with_basis_.set_basis(row.basis);
      return with_basis_.evaluate_bits(row.date1, row.date2);
    }
    if (!row.has_basis) return column_without_basis_.evaluate_bits(row.date1, row.date2);
    column_with_basis_.set_basis(bases_(row.basis));
    return column_with_basis_.evaluate_bits(row.date1, row.date2);
  }

 private:
  // The table's row of the module's function: its name and its counts of arguments.
  static const refhost::FunctionRow* table_row(const refhost::FunctionInfo& function) {
    const refhost::FunctionRow* row = refhost::find_function(function.name);
    if (row == nullptr || row->name != function.name || row->min_arguments != function.min_arguments ||
        row->max_arguments != function.max_arguments) {
      return nullptr;
    }
    return row;
  }

  refhost::BlockCall with_basis_;
  refhost::BlockCall without_basis_;
  const refhost::FunctionRow* row_;
  refhost::ColumnCall column_with_basis_;
  refhost::ColumnCall column_without_basis_;
  refhost::ColumnBases bases_;
};

// Evaluates the block's rows from where its evaluation stands into its output
// and messages. Before a row whose output or message might not fit, it stops
// and leaves the rest for the next call, so that neither text passes its
// bound. Runs on any thread: it touches nothing but the block and the
// module's function.
void evaluate_block(Block& block, const Evaluation& evaluation) {
  const BatchOptions& options = evaluation.options;
  const char delimiter = options.delimiter;
  block.output.clear();
  block.errors.clear();
  block.empty_lines = 0;
  block.rows = 0;
  block.marked = 0;
  block.marked_lines = 0;
  block.yyyymmdd_fields = 0;
  block.failed = false;
  // Columns that cannot be found stop the run at the header row, or where the
  // input was found to have none.
  if (block.tells_first_row && block.header_line == 0 && block.evaluated == 0 && !evaluation.format_error.empty()) {
    append_message(block.errors, block.first_line, block.first_line, evaluation.format_error);
    block.failed = true;
    return;
  }
  // What a marked row gets, and what the header.
  const std::string error_outcome = std::string(1, delimiter) + "." + delimiter + "error";
  const std::string header_outcome = std::string(1, delimiter) + "result" + delimiter + "status";
  TextCall row;
  RowReader rows(evaluation.function, evaluation.format);
  RowEvaluator evaluate(evaluation.function, options.through_modules);
  std::string error;
  std::uint64_t line_number = block.next_line;

  // A malformed row of lines first to last: a message naming them, then the
  // row marked, or the end of the run.
  auto malformed = [&](std::uint64_t first, std::uint64_t last, std::string_view reason) {
    append_message(block.errors, first, last, reason);
    if (!options.mark_errors) {
      block.failed = true;
      return false;
    }
    ++block.marked;
    block.marked_lines += last - first + 1;
    return true;
  };

  const char* const data = block.input.data();
  const char* at = data + block.evaluated;
  const char* const end = data + block.input.size();
  while (at < end) {
    // Every row of a block ends with a line feed, the last of the input too.
    const char* const newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const bool has_quote = std::memchr(at, '"', static_cast<std::size_t>(newline - at)) != nullptr;
    const char* row_end = newline + 1;
    std::uint64_t lines = 1;
    bool open_quote = false;
    if (has_quote) {
      // A quoted field may hold line breaks: the row ends where the scanner says,
      // or with the block when the input ended inside quotes.
      CsvRowScanner scanner(delimiter);
      row_end = scanner.find_row_end(at, end);
      open_quote = row_end == nullptr;
      if (open_quote) row_end = end;
      lines = static_cast<std::uint64_t>(std::count(at, row_end, '\n'));
    }
    if (block.output.size() + static_cast<std::size_t>(row_end - at) + OUTCOME_MAX > BATCH_BLOCK_OUTPUT ||
        block.errors.size() + MESSAGE_MAX > BATCH_BLOCK_ERRORS) {
      block.evaluated = static_cast<std::size_t>(at - data);
      block.next_line = line_number;
      return;
    }
    std::string_view line(at, static_cast<std::size_t>(row_end - 1 - at));
    std::string_view line_end = LF;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      line_end = CRLF;
    }
    const std::uint64_t first_line = line_number;
    line_number += lines;
    const char* const row_start = at;
    at = row_end;

    if (line.size() > BATCH_MAX_LINE) {
      // Written as ,.,error alone on its last line, its other lines left empty.
      if (!malformed(first_line, line_number - 1, overlong_reason(overlong_kind(line, open_quote)))) return;
      for (const char* inner = std::find(row_start, row_start + line.size(), '\n'); inner != row_start + line.size();
           inner = std::find(inner + 1, row_start + line.size(), '\n')) {
        block.output += inner > row_start && inner[-1] == '\r' ? CRLF : LF;
      }
      block.output += error_outcome;
      block.output += line_end;
      continue;
    }
    if (first_line == block.header_line) {
      // The first row that is not blank; the blank lines before it pass as blank lines.
      if (!evaluation.format_error.empty()) {
        append_message(block.errors, first_line, first_line, evaluation.format_error);
        block.failed = true;
        return;
      }
      block.output.append(line);
      block.output += header_outcome;
      block.output += line_end;
      continue;
    }
    if (!has_quote && is_blank_line(line)) {
      block.output.append(line);
      block.output += line_end;
      continue;
    }
    if (!rows.read(line, has_quote, row, error)) {
      if (!malformed(first_line, line_number - 1, error)) return;
      block.output.append(line);
      block.output += error_outcome;
      block.output += line_end;
      continue;
    }
    const refhost::CallResult result = evaluate(row);
    if (result.missing()) {
      // A date written yyyymmdd is a day number far past the usable range: counted, for a note at the end.
      for (std::size_t i = 0; i < 2; ++i) {
        if (!yyyymmdd_date(rows.arguments()[i])) continue;
        if (block.yyyymmdd_fields++ == 0) {
          block.yyyymmdd_line = first_line;
          block.yyyymmdd_text.assign(rows.arguments()[i].substr(0, YYYYMMDD_TEXT_MAX));
        }
      }
    }
    block.output.append(line);
    append_outcome(block.output, result, delimiter, options.missing_result, line_end);
    ++block.rows;
  }
  block.evaluated = block.input.size();
  block.next_line = line_number;

  // What follows the rows: room for two messages and a marked row.
  if (block.errors.size() + 2 * MESSAGE_MAX > BATCH_BLOCK_ERRORS ||
      block.output.size() + OUTCOME_MAX > BATCH_BLOCK_OUTPUT) {
    return;
  }
  if (block.overlong != Overlong::none) {
    // The block holds no rows before it, so its empty lines come first.
    const std::uint64_t first_line = line_number;
    line_number += block.overlong_lines;
    if (!malformed(first_line, line_number - 1, overlong_reason(block.overlong))) return;
    block.empty_lines = block.overlong_lines - 1;
    block.empty_line_end = block.overlong_end;
    block.output += error_outcome;
    block.output += block.overlong_end;
  }
  if (block.read_failed) {
    const std::string reason = "cannot read the input after line " + std::to_string(line_number - 1) + ": ";
    block.errors += "fnhost: batch: " + reason + block.read_error + "\n";
    block.failed = true;
  }
  block.finished = true;
}

// Writes evaluated blocks in input order and keeps the count.
class BlockWriter {
 public:
  BlockWriter(std::FILE* output, std::FILE* errors, const BatchOptions& options)
      : output_(output), errors_(errors), options_(options), last_progress_(std::chrono::steady_clock::now()) {}

  // Writes what the block's last part gives; false when the run ends with it.
  bool write(const Block& block) {
    if (!write_empty_lines(block.empty_lines, block.empty_line_end) ||
        std::fwrite(block.output.data(), 1, block.output.size(), output_) != block.output.size()) {
      return write_failed();
    }
    std::fputs(block.errors.c_str(), errors_);
    summary_.rows += block.rows;
    summary_.marked += block.marked;
    summary_.marked_lines += block.marked_lines;
    if (block.yyyymmdd_fields > 0 && summary_.yyyymmdd_fields == 0) {
      summary_.yyyymmdd_line = block.yyyymmdd_line;
      summary_.yyyymmdd_text = block.yyyymmdd_text;
    }
    summary_.yyyymmdd_fields += block.yyyymmdd_fields;
    if (block.failed) {
      summary_.failed = true;
      return false;
    }
    if (options_.progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_progress_ >= std::chrono::seconds(1)) {
        std::fprintf(errors_, "\rfnhost: batch: %llu rows", static_cast<unsigned long long>(summary_.rows));
        std::fflush(errors_);
        last_progress_ = now;
        progress_shown_ = true;
      }
    }
    return true;
  }

  BatchSummary finish() {
    if (progress_shown_) std::fputc('\n', errors_);
    if (std::fflush(output_) != 0 && !write_failed_) write_failed();
    return summary_;
  }

 private:
  // `count` ends of line, written from a small buffer of them.
  bool write_empty_lines(std::uint64_t count, std::string_view end) {
    char ends[4096];
    const std::size_t per_write = sizeof ends / end.size();
    for (std::size_t i = 0; i < per_write && i < count; ++i) std::copy(end.begin(), end.end(), ends + i * end.size());
    while (count > 0) {
      const std::size_t now = count < per_write ? static_cast<std::size_t>(count) : per_write;
      if (std::fwrite(ends, end.size(), now, output_) != now) return false;
      count -= now;
    }
    return true;
  }

  bool write_failed() {
    write_failed_ = true;
    std::fprintf(errors_, "fnhost: batch: cannot write the output: %s\n", std::strerror(errno));
    summary_.failed = true;
    return false;
  }

  std::FILE* output_;
  std::FILE* errors_;
  const BatchOptions& options_;
  BatchSummary summary_;
  std::chrono::steady_clock::time_point last_progress_;
  bool progress_shown_ = false;
  bool write_failed_ = false;
};

// Writes an evaluated block and, while part of it is left, evaluates the rest
// on this thread and writes that: false when the run ends with it.
bool write_block(Block& block, BlockWriter& writer, const Evaluation& evaluation) {
  while (true) {
    if (!writer.write(block)) return false;
    if (block.finished) return true;
    evaluate_block(block, evaluation);
  }
}

}  // namespace

BatchSummary run_batch(const refhost::FunctionInfo& function, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options) {
  Evaluation evaluation{function, options, RowFormat{options.delimiter, {}}, {}};
  BlockReader reader(input, options.delimiter, options.header,
                     [&](std::optional<std::string_view> first_row) { evaluation.settle_columns(first_row); });
  BlockWriter writer(output, errors, options);
  // Blocks are read and written in input order and evaluated on the jobs'
  // threads; a block is reused once written.
  auto fill = [&](Block& block) {
    const bool filled = reader.fill(block);
    block.evaluated = 0;
    block.next_line = block.first_line;
    block.finished = false;
    return filled;
  };
  run_in_order<Block>(
      options.jobs, BATCH_BLOCKS_PER_JOB, fill, [&](Block& block) { evaluate_block(block, evaluation); },
      [&](Block& block) { return write_block(block, writer, evaluation); });
  return writer.finish();
}

}  // namespace fnhost
