#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The CSV input of fnhost batch cut into blocks of whole rows, for the
// threads that evaluate them.
namespace fnhost {

// The longest row batch reads, its end of line not counted (a row of several
// lines, line breaks inside quotes and all, counted whole).
inline constexpr std::size_t BATCH_MAX_LINE = 64 * 1024;

// The most a block's input holds: about twice 64 KiB, a row of BATCH_MAX_LINE
// bytes beside a read.
inline constexpr std::size_t BATCH_BLOCK_INPUT = 64 * 1024 + BATCH_MAX_LINE + 4;

// What the reader holds besides the blocks: the start of a row that one block
// could not end, and a read while it skips an overlong row.
inline constexpr std::size_t BATCH_READER_MEMORY = BATCH_BLOCK_INPUT + 64 * 1024;

inline constexpr std::string_view LF = "\n";
inline constexpr std::string_view CRLF = "\r\n";

// Why a row is longer than BATCH_MAX_LINE, as far as its bytes tell.
enum class Overlong : unsigned char {
  none,
  plain,
  lone_cr,     // it holds a CR outside quotes: lines ended by CR alone read as one
  open_quote,  // it is inside a quoted field at the limit or at the end of the input
};

// The kind of the overlong row `bytes`, `in_quotes` when they end inside a quoted field.
Overlong overlong_kind(std::string_view bytes, bool in_quotes) noexcept;
// The reason a message gives for an overlong row of this kind.
std::string_view overlong_reason(Overlong kind) noexcept;

// A run of whole input rows, as the reader gives them.
struct RowBlock {
  RowBlock() { input.reserve(BATCH_BLOCK_INPUT); }

  std::string input;  // whole rows, each ended by a line feed (a CR before it stays)
  std::uint64_t first_line = 1;
  Overlong overlong = Overlong::none;  // after the rows: one row over the limit, already skipped,
  std::uint64_t overlong_lines = 0;    // of this many lines,
  std::string_view overlong_end = LF;  // the last ended so
  bool read_failed = false;            // after all that: the input could not be read further
  std::string read_error;
  bool tells_first_row = false;   // the reader told the first row (or that there is none) on filling this block
  std::uint64_t header_line = 0;  // with a header: the line of the header row when this block holds it, else 0
};

// Reads the input in blocks of whole rows. A row ends at a line feed outside
// quotes (CsvRowScanner, with the input's delimiter). A row too long to be
// read is skipped here and left in its block as `overlong`, so that no block
// needs more than BATCH_BLOCK_INPUT whatever the input. A UTF-8 byte-order mark
// at the start is dropped; a last row without an end of line gets the end of
// the line before it.
class BlockReader {
 public:
  // `first_row` is told, before the block that holds it is given, the input's
  // first row without its end of line (with `header`, the first that is not
  // blank: the header row, whose line the block then gives as header_line),
  // or nothing when no such row fits a block (the input ends before one, or
  // it is overlong). Every block given before that one holds blank lines only.
  BlockReader(std::FILE* input, char delimiter, bool header,
              std::function<void(std::optional<std::string_view>)> first_row);

  // Fills `block` with the next rows; false when nothing was left to read.
  bool fill(RowBlock& block);

 private:
  static std::string_view line_end(std::string_view text, std::size_t newline) noexcept;
  void find_rows(const std::string& input, std::size_t& rows_end) const;
  void read_more(RowBlock& block, std::string& into);
  void skip_overlong_row(RowBlock& block);
  void tell_first_row(RowBlock& block, std::size_t rows_end);

  std::FILE* input_;
  char delimiter_;
  bool header_;
  bool first_row_told_ = false;
  std::function<void(std::optional<std::string_view>)> first_row_;
  std::string carry_;    // the start of a row that the last block could not end
  std::string scratch_;  // a read while an overlong row is skipped
  std::uint64_t next_line_ = 1;
  std::string_view last_end_ = LF;  // the end of the last line ended
  bool at_start_ = true;
  bool end_ = false;
};

}  // namespace fnhost
