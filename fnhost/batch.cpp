#include "batch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "text_arguments.h"
#include "text_format.h"

namespace fnhost {

namespace {

// The fields of a row without quotes: the text between commas, at most
// MAX_FIELDS of them kept (a row with more is refused on its count alone).
// Rows with a quote go through the full CSV reader.
struct PlainFields {
  static constexpr std::size_t MAX_FIELDS = 3;
  std::string_view field[MAX_FIELDS];
  std::size_t count = 0;
};

bool split_plain_row(std::string_view line, PlainFields& fields) {
  if (line.find('"') != std::string_view::npos) return false;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = line.find(',', begin);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    if (fields.count < PlainFields::MAX_FIELDS) fields.field[fields.count] = line.substr(begin, end - begin);
    ++fields.count;
    if (comma == std::string_view::npos) return true;
    begin = comma + 1;
  }
}

}  // namespace

bool parse_batch_row(std::string_view line, const refhost::FunctionInfo& function, BatchRow& row, std::string& error) {
  // Most rows hold no quote: their fields are views into the line, so a row
  // costs no allocation. The others are read by the CSV reader.
  PlainFields plain;
  std::optional<std::vector<std::string>> quoted;
  if (!split_plain_row(line, plain)) {
    quoted = split_csv_row(line, error);
    if (!quoted) return false;
  }
  const std::size_t count = quoted ? quoted->size() : plain.count;
  auto field = [&](std::size_t index) -> std::string_view {
    return quoted ? std::string_view((*quoted)[index]) : plain.field[index];
  };
  if (count < 2 || count > 3) {
    error = "expected date1,date2[,basis] but found " + std::to_string(count) + " field" + (count == 1 ? "" : "s");
    return false;
  }
  if (count < function.min_arguments || count > function.max_arguments) {
    error = function.name + " takes " + std::to_string(function.min_arguments) +
            (function.min_arguments == function.max_arguments ? "" : " or " + std::to_string(function.max_arguments)) +
            " arguments, the row has " + std::to_string(count);
    return false;
  }
  std::string date_error;
  const auto date1 = parse_date_argument(field(0), date_error);
  if (!date1) {
    error = "date1: " + date_error;
    return false;
  }
  const auto date2 = parse_date_argument(field(1), date_error);
  if (!date2) {
    error = "date2: " + date_error;
    return false;
  }
  row.date1 = *date1;
  row.date2 = *date2;
  row.has_basis = count == 3;
  // Assigned in place: the row's string keeps its capacity from row to row.
  if (row.has_basis) {
    row.basis.assign(field(2));
  } else {
    row.basis.clear();
  }
  return true;
}

bool is_blank_line(std::string_view line) noexcept {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

namespace {

// The input is cut into blocks of whole lines, of about this many bytes.
constexpr std::size_t BLOCK_BYTES = 64 * 1024;

// A run of whole input lines and, once evaluated, what they give. Blocks lie
// side by side and each is written row by row by its own thread, so each
// starts on a cache line of its own: no two threads write one line.
struct alignas(64) Block {
  std::string input;  // whole lines, each ended by '\n' (a CR before it stays)
  std::uint64_t first_line = 1;
  bool overlong = false;     // after the lines: one line over the limit, already skipped
  bool read_failed = false;  // after all that: the input could not be read further
  std::string read_error;

  std::string output;
  std::string errors;
  std::uint64_t rows = 0;
  std::uint64_t marked = 0;
  bool failed = false;  // a row stopped the run; output and errors end with it
  bool done = false;    // evaluated; guarded by the pipeline's lock when threads run
};

// Reads the input in blocks of whole lines. A line too long to be read is
// skipped here and left in its block as `overlong`, so that no block needs more
// than about twice BLOCK_BYTES whatever the input.
class BlockReader {
 public:
  explicit BlockReader(std::FILE* input) : input_(input) {}

  // Fills `block` with the next lines; false when nothing was left to read.
  bool fill(Block& block) {
    block.input.assign(carry_);
    carry_.clear();
    block.first_line = next_line_;
    block.overlong = false;
    block.read_failed = false;
    block.read_error.clear();
    while (!end_) {
      const bool has_line = std::memchr(block.input.data(), '\n', block.input.size()) != nullptr;
      if (block.input.size() >= BLOCK_BYTES && (has_line || block.input.size() > BATCH_MAX_LINE + 2)) break;
      read_more(block, block.input);
    }
    const std::size_t last = block.input.rfind('\n');
    if (end_) {
      if (block.read_failed) {
        // A line cut short by a read error is not a row.
        block.input.resize(last == std::string::npos ? 0 : last + 1);
      } else if (!block.input.empty() && block.input.back() != '\n') {
        block.input += '\n';  // the last line has no end of line
      }
    } else if (last == std::string::npos) {
      block.input.clear();
      block.overlong = true;
      skip_rest_of_line(block);
    } else {
      carry_.assign(block.input, last + 1);
      block.input.resize(last + 1);
    }
    next_line_ += static_cast<std::uint64_t>(std::count(block.input.begin(), block.input.end(), '\n'));
    if (block.overlong) ++next_line_;
    return !block.input.empty() || block.overlong || block.read_failed;
  }

 private:
  void read_more(Block& block, std::string& into) {
    const std::size_t old_size = into.size();
    into.resize(old_size + BLOCK_BYTES);
    const std::size_t got = std::fread(into.data() + old_size, 1, BLOCK_BYTES, input_);
    into.resize(old_size + got);
    if (got < BLOCK_BYTES) {
      if (std::ferror(input_)) {
        block.read_failed = true;
        block.read_error = std::strerror(errno);
      }
      end_ = true;
    }
  }

  // Reads on to the end of the overlong line; what follows it is kept for the next block.
  void skip_rest_of_line(Block& block) {
    std::string scratch;
    while (!end_) {
      scratch.clear();
      read_more(block, scratch);
      if (const std::size_t newline = scratch.find('\n'); newline != std::string::npos) {
        carry_.assign(scratch, newline + 1);
        return;
      }
    }
  }

  std::FILE* input_;
  std::string carry_;  // the start of a line that the last block could not end
  std::uint64_t next_line_ = 1;
  bool end_ = false;
};

// ",result,status" and the end of line, as format_value writes the result.
void append_outcome(std::string& output, const refhost::CallResult& result) {
  char text[1 + NUMBER_TEXT_MAX + 1 + 11 + 1];  // the status is a 32-bit integer
  char* at = text;
  *at++ = ',';
  if (result.missing()) {
    *at++ = '.';
  } else {
    at = write_number(at, at + NUMBER_TEXT_MAX, result.value());
  }
  *at++ = ',';
  at = std::to_chars(at, text + sizeof text - 1, result.status).ptr;
  *at++ = '\n';
  output.append(text, static_cast<std::size_t>(at - text));
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Evaluates the block's lines into its output and messages. Runs on any thread:
// it touches nothing but the block and the module's function.
void evaluate_block(Block& block, const refhost::FunctionInfo& function, const BatchOptions& options) {
  block.output.clear();
  block.errors.clear();
  block.rows = 0;
  block.marked = 0;
  block.failed = false;
  BatchRow row;
  std::string error;
  std::uint64_t line_number = block.first_line;

  // A malformed line: a message naming it, then marked, or the end of the run.
  auto malformed = [&](std::string_view shown, const std::string& reason) {
    block.errors += "fnhost: batch: line " + std::to_string(line_number) + ": " + reason + "\n";
    if (!options.mark_errors) {
      block.failed = true;
      return false;
    }
    block.output.append(shown);
    block.output += ",.,error\n";
    ++block.marked;
    return true;
  };
  const std::string too_long = "longer than " + std::to_string(BATCH_MAX_LINE) + " bytes";

  const char* at = block.input.data();
  const char* const end = at + block.input.size();
  for (; at < end; ++line_number) {
    const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    std::string_view line(at, static_cast<std::size_t>(newline - at));
    at = newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number == 1 && line.starts_with(BYTE_ORDER_MARK)) line.remove_prefix(BYTE_ORDER_MARK.size());
    if (line.size() > BATCH_MAX_LINE) {
      if (!malformed({}, too_long)) return;
      continue;
    }
    if (line_number == 1 && options.header) {
      block.output.append(line);
      block.output += ",result,status\n";
      continue;
    }
    if (is_blank_line(line)) {
      block.output.append(line);
      block.output += '\n';
      continue;
    }
    if (!parse_batch_row(line, function, row, error)) {
      if (!malformed(line, error)) return;
      continue;
    }
    const double date1 = std::bit_cast<double>(row.date1);
    const double date2 = std::bit_cast<double>(row.date2);
    // The call borrows the row's basis text rather than copying it.
    const refhost::CallResult result =
        refhost::call(function.entry, date1, date2,
                      row.has_basis ? std::optional<std::string_view>(row.basis) : std::nullopt);
    block.output.append(line);
    append_outcome(block.output, result);
    ++block.rows;
  }
  if (block.overlong) {
    if (!malformed({}, too_long)) return;
    ++line_number;
  }
  if (block.read_failed) {
    block.errors += "fnhost: batch: cannot read the input after line " + std::to_string(line_number - 1) + ": " +
                    block.read_error + "\n";
    block.failed = true;
  }
}

// Writes evaluated blocks in input order and keeps the count.
class BlockWriter {
 public:
  BlockWriter(std::FILE* output, std::FILE* errors, const BatchOptions& options)
      : output_(output), errors_(errors), options_(options), last_progress_(std::chrono::steady_clock::now()) {}

  // False when the run ends with this block.
  bool write(const Block& block) {
    if (std::fwrite(block.output.data(), 1, block.output.size(), output_) != block.output.size()) {
      return write_failed();
    }
    std::fputs(block.errors.c_str(), errors_);
    summary_.rows += block.rows;
    summary_.marked += block.marked;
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

// Blocks go to the jobs in input order and come back in any order. This
// thread is one of the jobs: it reads the next blocks, writes each block once
// it and all before it are done, and while the block due next is still being
// evaluated it takes a waiting block itself rather than sleep. So --jobs N runs
// N threads, not N workers beside a reader that wakes on every block, and on N
// cores none of them has to be pushed aside for the other. A block is reused
// once written, so the blocks in use never number more than BLOCKS_PER_JOB per
// job plus two.
constexpr std::size_t BLOCKS_PER_JOB = 2;

void run_on_threads(BlockReader& reader, BlockWriter& writer, const refhost::FunctionInfo& function,
                    const BatchOptions& options) {
  std::vector<Block> blocks(BLOCKS_PER_JOB * options.jobs + 2);
  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable block_done;
  std::deque<Block*> work;  // guarded by `lock`
  bool closing = false;     // guarded by `lock`

  auto evaluate = [&](Block& block) {
    evaluate_block(block, function, options);
    {
      const std::lock_guard held(lock);
      block.done = true;
    }
    block_done.notify_one();
  };

  std::vector<std::jthread> threads;
  threads.reserve(options.jobs - 1);
  for (unsigned job = 1; job < options.jobs; ++job) {
    threads.emplace_back([&] {
      while (true) {
        Block* block = nullptr;
        {
          std::unique_lock held(lock);
          work_ready.wait(held, [&] { return closing || !work.empty(); });
          if (closing) return;
          block = work.front();
          work.pop_front();
        }
        evaluate(*block);
      }
    });
  }

  std::vector<Block*> free_blocks;
  for (Block& block : blocks) free_blocks.push_back(&block);
  std::deque<Block*> in_order;  // handed out and not yet written
  bool more = true;
  while (true) {
    while (more && !free_blocks.empty()) {
      Block* block = free_blocks.back();
      more = reader.fill(*block);
      if (!more) break;
      free_blocks.pop_back();
      {
        const std::lock_guard held(lock);
        block->done = false;
        work.push_back(block);
      }
      work_ready.notify_one();
      in_order.push_back(block);
    }
    if (in_order.empty()) break;
    Block* next = in_order.front();
    in_order.pop_front();
    while (true) {
      Block* own = nullptr;
      {
        std::unique_lock held(lock);
        if (next->done) break;
        if (work.empty()) {
          block_done.wait(held, [&] { return next->done; });
          break;
        }
        own = work.front();
        work.pop_front();
      }
      evaluate(*own);
    }
    if (!writer.write(*next)) break;
    free_blocks.push_back(next);
  }
  {
    // Blocks still queued are dropped; a thread busy with one finishes it
    // before it looks again, and the threads are joined as they go out of scope.
    const std::lock_guard held(lock);
    closing = true;
  }
  work_ready.notify_all();
}

}  // namespace

BatchSummary run_batch(const refhost::FunctionInfo& function, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options) {
  BlockReader reader(input);
  BlockWriter writer(output, errors, options);
  if (options.jobs <= 1) {
    Block block;
    while (reader.fill(block)) {
      evaluate_block(block, function, options);
      if (!writer.write(block)) break;
    }
  } else {
    run_on_threads(reader, writer, function, options);
  }
  return writer.finish();
}

}  // namespace fnhost
