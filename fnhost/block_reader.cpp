#include "block_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "csv.h"

namespace fnhost {
namespace {

// The input is read in pieces of this many bytes and cut into blocks of whole
// rows of about this size.
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
// A read comes only while a block holds at most BATCH_MAX_LINE + 2 bytes, and
// the end of the input may add an end of line (see BlockReader::fill).
static_assert(BATCH_BLOCK_INPUT >= BATCH_MAX_LINE + 2 + BLOCK_BYTES + 2);
static_assert(BATCH_READER_MEMORY >= BATCH_BLOCK_INPUT + BLOCK_BYTES);

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

Overlong overlong_kind(std::string_view bytes, bool in_quotes) noexcept {
  if (in_quotes) return Overlong::open_quote;
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 == bytes.size() || bytes[at + 1] != '\n') return Overlong::lone_cr;
  }
  return Overlong::plain;
}

std::string_view overlong_reason(Overlong kind) noexcept {
  switch (kind) {
    case Overlong::lone_cr:
      return "longer than 65536 bytes, and it holds a carriage return (CR) that ends no line: lines must end with LF "
             "or CRLF, not CR alone";
    case Overlong::open_quote:
      return "longer than 65536 bytes, inside a quoted field that runs on (is its closing quote missing?)";
    default:
      return "longer than 65536 bytes";
  }
}
static_assert(BATCH_MAX_LINE == 65536, "the reasons above name the limit");

BlockReader::BlockReader(std::FILE* input, char delimiter, bool header,
                         std::function<void(std::optional<std::string_view>)> first_row)
    : input_(input), delimiter_(delimiter), header_(header), first_row_(std::move(first_row)) {
  carry_.reserve(BATCH_BLOCK_INPUT);
  scratch_.reserve(BLOCK_BYTES);
}

bool BlockReader::fill(RowBlock& block) {
  block.input.assign(carry_);
  carry_.clear();
  block.first_line = next_line_;
  block.overlong = Overlong::none;
  block.overlong_lines = 0;
  block.read_failed = false;
  block.read_error.clear();
  block.tells_first_row = false;
  block.header_line = 0;
  std::size_t rows_end = 0;  // the bytes of whole rows at the start of the block
  find_rows(block.input, rows_end);
  // A read comes only while the block holds at most BATCH_MAX_LINE + 2
  // bytes, so no block holds more than that and one read, and an end of line.
  while (!end_ && !(block.input.size() >= BLOCK_BYTES && (rows_end > 0 || block.input.size() > BATCH_MAX_LINE + 2))) {
    read_more(block, block.input);
    find_rows(block.input, rows_end);
  }
  if (end_) {
    if (block.read_failed) {
      // A row cut short by a read error is not a row.
      block.input.resize(rows_end);
    } else if (rows_end < block.input.size() && block.input.back() != '\n') {
      // The last row has no end of line: it gets the end of the line before
      // it, or a CR at the end of the input is taken for a CRLF cut short.
      const std::size_t last = block.input.rfind('\n');
      const std::string_view end = block.input.back() == '\r'  ? LF
                                   : last == std::string::npos ? last_end_
                                                               : line_end(block.input, last);
      block.input += end;
    }
    if (!block.read_failed) rows_end = block.input.size();  // the last row ended so, or open to the end
  } else if (rows_end == 0) {
    skip_overlong_row(block);
  } else {
    carry_.assign(block.input, rows_end);
    block.input.resize(rows_end);
    last_end_ = line_end(block.input, rows_end - 1);
  }
  if (!first_row_told_) tell_first_row(block, rows_end);
  next_line_ += static_cast<std::uint64_t>(std::count(block.input.begin(), block.input.end(), '\n'));
  next_line_ += block.overlong_lines;
  return !block.input.empty() || block.overlong != Overlong::none || block.read_failed;
}

// The end of the line whose line feed is at `newline`.
std::string_view BlockReader::line_end(std::string_view text, std::size_t newline) noexcept {
  return newline > 0 && text[newline - 1] == '\r' ? CRLF : LF;
}

void BlockReader::tell_first_row(RowBlock& block, std::size_t rows_end) {
  // The rows of the block in turn: the first, or with a header the first that
  // is not blank (a line of nothing but spaces and tabs, as batch passes one).
  CsvRowScanner scanner(delimiter_);
  const char* const data = block.input.data();
  std::uint64_t line = block.first_line;
  for (const char* at = data; at < data + rows_end;) {
    const char* row_end = scanner.find_row_end(at, data + rows_end);
    if (row_end == nullptr) row_end = data + rows_end;  // a quote left open to the end of the input
    std::string_view row(at, static_cast<std::size_t>(row_end - 1 - at));
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    const bool blank = std::all_of(row.begin(), row.end(), [](char c) { return c == ' ' || c == '\t'; });
    if (!header_ || !blank) {
      if (header_) block.header_line = line;
      block.tells_first_row = first_row_told_ = true;
      if (first_row_) first_row_(row);
      return;
    }
    line += static_cast<std::uint64_t>(std::count(at, row_end, '\n'));
    at = row_end;
  }
  // Blank lines alone so far: the row may be in a later block, unless the
  // input ends here or an overlong row follows them.
  if (header_ && !end_ && block.overlong == Overlong::none && !block.read_failed) return;
  block.tells_first_row = first_row_told_ = true;
  if (first_row_) first_row_(std::nullopt);
}

// Moves `rows_end` on over the whole rows that follow it in `input`.
void BlockReader::find_rows(const std::string& input, std::size_t& rows_end) const {
  const char* const data = input.data();
  const char* at = data + rows_end;
  const char* const end = data + input.size();
  if (std::memchr(at, '"', static_cast<std::size_t>(end - at)) == nullptr) {
    // Without a quote every line feed ends a row.
    const std::size_t last = input.rfind('\n');
    if (last != std::string::npos && last >= rows_end) rows_end = last + 1;
    return;
  }
  CsvRowScanner scanner(delimiter_);
  while (const char* row_end = scanner.find_row_end(at, end)) {
    rows_end = static_cast<std::size_t>(row_end - data);
    at = row_end;
  }
}

void BlockReader::read_more(RowBlock& block, std::string& into) {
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
  // Dropped before any row is looked for: a quote after it starts a field.
  if (at_start_) {
    at_start_ = false;
    if (std::string_view(into).starts_with(BYTE_ORDER_MARK)) into.erase(0, BYTE_ORDER_MARK.size());
  }
}

// The block's first row runs past BATCH_MAX_LINE + 2 bytes: it is read on to
// its end, counting its lines, and what follows it is kept for the next block.
void BlockReader::skip_overlong_row(RowBlock& block) {
  CsvRowScanner scanner(delimiter_);
  const char* const data = block.input.data();
  scanner.find_row_end(data, data + block.input.size());  // finds no end: the block holds no whole row
  block.overlong = overlong_kind(block.input, scanner.in_quotes());
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(block.input.begin(), block.input.end(), '\n'));
  char last_byte = block.input.back();
  block.input.clear();
  while (!end_) {
    scratch_.clear();
    read_more(block, scratch_);
    const char* const from = scratch_.data();
    const char* const to = from + scratch_.size();
    const char* const row_end = scanner.find_row_end(from, to);
    lines += static_cast<std::uint64_t>(std::count(from, row_end != nullptr ? row_end : to, '\n'));
    if (row_end != nullptr) {
      const char before_newline = row_end - 1 > from ? row_end[-2] : last_byte;
      last_end_ = before_newline == '\r' ? CRLF : LF;
      block.overlong_lines = lines;
      block.overlong_end = last_end_;
      carry_.assign(row_end, to);
      return;
    }
    if (!scratch_.empty()) last_byte = scratch_.back();
  }
  // The input ended inside the row: it is the last row, its end of line
  // given as fill gives one to a last row (a CR at the end of the input ends
  // it as CRLF).
  if (scanner.in_quotes()) block.overlong = Overlong::open_quote;
  block.overlong_lines = lines + (last_byte == '\n' ? 0 : 1);
  block.overlong_end = last_byte == '\r' ? CRLF : last_end_;
}

}  // namespace fnhost
