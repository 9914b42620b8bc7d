#include "batch.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "text_arguments.h"
#include "text_format.h"

namespace fnhost {

LineReader::Status LineReader::next(std::string_view& line) {
  while (true) {
    // A complete line in the buffer?
    if (const void* newline = std::memchr(buffer_ + begin_, '\n', end_ - begin_)) {
      const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_);
      std::size_t length = stop - begin_;
      if (length > 0 && buffer_[begin_ + length - 1] == '\r') --length;
      line = std::string_view(buffer_ + begin_, length);
      begin_ = stop + 1;
      ++line_number_;
      if (length > MAX_LINE) return Status::too_long;
      return Status::line;
    }
    if (eof_) {
      if (begin_ == end_) return Status::end;
      // The last line has no end of line.
      std::size_t length = end_ - begin_;
      if (buffer_[begin_ + length - 1] == '\r') --length;
      line = std::string_view(buffer_ + begin_, length);
      begin_ = end_;
      ++line_number_;
      return length > MAX_LINE ? Status::too_long : Status::line;
    }
    // Move what is left to the front and read more.
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (end_ == sizeof buffer_) {
      ++line_number_;
      return Status::too_long;
    }
    const std::size_t got = std::fread(buffer_ + end_, 1, sizeof buffer_ - end_, input_);
    end_ += got;
    if (got == 0) {
      if (std::ferror(input_)) return Status::read_error;
      eof_ = true;
    }
  }
}

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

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
  const auto date1 = parse_date_argument(trim_blanks(field(0)), date_error);
  if (!date1) {
    error = "date1: " + date_error;
    return false;
  }
  const auto date2 = parse_date_argument(trim_blanks(field(1)), date_error);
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

namespace {

// ",result,status" and the end of line, as format_value writes the result,
// built in a local buffer and written at once.
void write_outcome(std::FILE* output, const refhost::CallResult& result) {
  char text[96];
  char* at = text;
  *at++ = ',';
  if (result.missing()) {
    *at++ = '.';
  } else {
    at = write_number(at, text + 64, result.value());
  }
  *at++ = ',';
  at = std::to_chars(at, text + sizeof text - 1, result.status).ptr;
  *at++ = '\n';
  std::fwrite(text, 1, static_cast<std::size_t>(at - text), output);
}

}  // namespace

BatchSummary run_batch(const refhost::Module& module, std::FILE* input, std::FILE* output, std::FILE* errors,
                       const BatchOptions& options) {
  const refhost::FunctionInfo& function = module.function();
  LineReader reader(input);
  BatchSummary summary;
  BatchRow row;
  std::string error;
  std::string_view line;
  auto last_progress = std::chrono::steady_clock::now();

  while (true) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::end) break;
    if (status == LineReader::Status::read_error) {
      std::fprintf(errors, "fnhost: batch: cannot read the input after line %llu\n",
                   static_cast<unsigned long long>(reader.line_number()));
      summary.failed = true;
      break;
    }
    bool ok = status == LineReader::Status::line;
    if (!ok) {
      error = "longer than " + std::to_string(LineReader::MAX_LINE) + " bytes";
    } else {
      ok = parse_batch_row(line, function, row, error);
    }
    if (!ok) {
      std::fprintf(errors, "fnhost: batch: line %llu: %s\n", static_cast<unsigned long long>(reader.line_number()),
                   error.c_str());
      if (!options.mark_errors || status != LineReader::Status::line) {
        summary.failed = true;
        break;
      }
      std::fwrite(line.data(), 1, line.size(), output);
      std::fputs(",.,error\n", output);
      ++summary.marked;
      continue;
    }

    const double date1 = std::bit_cast<double>(row.date1);
    const double date2 = std::bit_cast<double>(row.date2);
    // The call borrows the row's basis text rather than copying it.
    const refhost::CallResult result =
        row.has_basis ? refhost::Call(date1, date2, row.basis, refhost::Call::borrow_text).invoke(function.entry)
                      : refhost::Call(date1, date2).invoke(function.entry);
    std::fwrite(line.data(), 1, line.size(), output);
    write_outcome(output, result);
    ++summary.rows;

    if (options.progress && (summary.rows & 0xFFFF) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_progress >= std::chrono::seconds(1)) {
        std::fprintf(errors, "\rfnhost: batch: %llu rows", static_cast<unsigned long long>(summary.rows));
        std::fflush(errors);
        last_progress = now;
      }
    }
  }
  if (options.progress && summary.rows >= 0x10000) std::fputc('\n', errors);
  return summary;
}

}  // namespace fnhost
