/*
 * Checks the daycount helpers that screen raw arguments: the date range test on a double's bits,
 * the trimming of trailing blanks, the copy of a basis text into a fixed buffer, and the writing
 * of the missing value. Dates go in as bit patterns and texts as a pointer with a length, so NaN
 * payloads, zero bytes and false lengths reach the helpers unchanged. Texts placed against a
 * guarded page make a read past their edge touch an inaccessible byte. Buffers filled beforehand
 * with a marker byte show which bytes a call wrote. The tests share no state, so they can run in
 * any order.
 */
#include "daycount/argument_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "guarded_page.h"

namespace {

using daycount::BASIS_TEXT_MAX;
using daycount::BasisBuffer;

// Keeps the sign of zero and the exact neighbour of a bound, which a comparison of doubles or a
// printed decimal could lose.
std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

// A view of the same memory, not a copy: the text must outlive the pointer, and no terminator is
// implied, so the length has to travel separately.
const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The length is stored as given, even when it is negative or exceeds the bytes behind the pointer;
// several tests depend on such a mismatch. The descriptor only borrows the bytes, and its
// remaining fields, if any, are zero.
frame::StringArgument string_argument(const unsigned char* bytes, std::int32_t length) {
  frame::StringArgument argument{};
  argument.bytes = bytes;
  argument.length = length;
  return argument;
}

// --- is_usable_date -------------------------------------------------------

struct DateRow {
  const char* what;
  // Bits rather than a double, so that a signalling NaN can be listed without passing through a
  // floating-point operation that might make it quiet.
  std::uint64_t bits;
  bool usable;
};

// Its negative serves as the direction for nextafter, which then gives the closest double below a
// bound.
constexpr double INF = std::numeric_limits<double>::infinity();

// The range is half open: -138061 is usable and 6589336 is not, while the double just below
// 6589336 still is. Fractions count, so -138061.5 is already outside. Each NaN and infinity here
// has all exponent bits set, whatever its sign or payload, and is refused.
TEST(IsUsableDate, AcceptsExactlyTheRangeAndRefusesNonFiniteValues) {
  const DateRow rows[] = {
      {"lower bound", bits_of(-138061.0), true},
      {"half a day below the lower bound", bits_of(-138061.5), false},
      {"a day below the lower bound", bits_of(-138062.0), false},
      {"next double below the lower bound", bits_of(std::nextafter(-138061.0, -INF)), false},
      {"fraction below the upper bound", bits_of(6589335.75), true},
      {"next double below the upper bound", bits_of(std::nextafter(6589336.0, -INF)), true},
      {"upper bound", bits_of(6589336.0), false},
      {"far above", bits_of(1e300), false},
      {"far below", bits_of(-1e300), false},
      {"zero", bits_of(0.0), true},
      {"negative zero", bits_of(-0.0), true},
      {"smallest subnormal", 0x0000000000000001ULL, true},
      {"negative subnormal", 0x8000000000000001ULL, true},
      {"missing value", frame::MISSING_VALUE_BITS, false},
      {"quiet NaN", 0x7FF8000000000000ULL, false},
      {"negative quiet NaN", 0xFFF8000000000000ULL, false},
      {"signalling NaN", 0x7FF0000000000001ULL, false},
      {"NaN with payload in the top nibble only", 0x7FF1000000000000ULL, false},
      {"positive infinity", bits_of(INF), false},
      {"negative infinity", bits_of(-INF), false},
  };
  for (const DateRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(daycount::is_usable_date(row.bits), row.usable);
  }
}

TEST(IsUsableDate, RefusesNonFiniteValuesWithoutAFloatingPointComparison) {
  // An ordered comparison involving a NaN raises the invalid-operation flag;
  // the test on the exponent bits must come first and decide alone.
  const std::uint64_t patterns[] = {frame::MISSING_VALUE_BITS, 0x7FF8000000000000ULL, 0xFFF8000000000001ULL,
                                    0x7FF0000000000001ULL, 0xFFFFFFFFFFFFFFFFULL};
  for (const std::uint64_t bits : patterns) {
    SCOPED_TRACE(std::to_string(bits));
    // Cleared in each round, after the trace text is built, so that a flag left by earlier work is
    // not blamed on the call.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_FALSE(daycount::is_usable_date(bits));
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
  }
}

// --- trimmed_length ---------------------------------------------------------

struct TrimRow {
  const char* what;
  std::string_view text;
  // The expected length after trimming, which is also the index just past the last non-blank byte.
  std::uint64_t trimmed;
};

TEST(TrimmedLength, DropsOnlyTrailingBlanks) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the literal's full length: the text with a zero byte has 4 bytes and trims
  // to 3, where a view made from a plain pointer would end at the zero and hold only 2.
  const TrimRow rows[] = {
      {"12 bytes, last 10 blanks", "AB          "sv, 2},
      {"16 blanks", "                "sv, 0},
      {"9 bytes ending in one blank", "ABCDEFGH "sv, 8},
      {"8 bytes without blanks", "ABCDEFGH"sv, 8},
      {"one byte then 15 blanks", "A               "sv, 1},
      {"non-blank at the start of the last group", "ABCDEFGHX       "sv, 9},
      {"non-blank at the end of a group before 8 blanks", "ABCDEFGH        "sv, 8},
      {"17 blanks", "                 "sv, 0},
      {"leading blanks stay", "   A"sv, 4},
      {"inner blanks stay", "A B    "sv, 3},
      {"a tab is not a blank", "ACT\t"sv, 4},
      {"a tab before blanks", "ACT\t        "sv, 4},
      {"a zero byte is not a blank", "AB\0 "sv, 3},
      {"empty", ""sv, 0},
      {"single blank", " "sv, 0},
  };
  for (const TrimRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(daycount::trimmed_length(bytes_of(row.text), row.text.size()), row.trimmed);
  }
}

TEST(TrimmedLength, NullPointerGivesZeroWhateverTheLength) {
  EXPECT_EQ(daycount::trimmed_length(nullptr, 0), 0U);
  EXPECT_EQ(daycount::trimmed_length(nullptr, 12), 0U);
  // With this length, any arithmetic on pointer and length would give a meaningless address, so
  // the null test has to decide before the length is used.
  EXPECT_EQ(daycount::trimmed_length(nullptr, std::numeric_limits<std::uint64_t>::max()), 0U);
}

TEST(TrimmedLength, AgreesWithAByteByByteScanOnEveryShortText) {
  // Every text of up to 18 bytes over {blank, 'x'}: each possible position of
  // the last non-blank relative to the groups of 8 and 16 bytes. Each text is placed both
  // against an inaccessible byte after it and against one before it.
  daycount_test::GuardedPage page;
  for (std::size_t length = 1; length <= 18; ++length) {
    // Bit i of the pattern puts an 'x' at byte i. For length 4, pattern 5 (binary 0101) gives "x x
    // " and an expected length of 3; pattern 0 is the all-blank text.
    for (std::uint32_t pattern = 0; pattern < (1U << length); ++pattern) {
      std::string text(length, ' ');
      std::size_t expected = 0;
      for (std::size_t i = 0; i < length; ++i) {
        if (((pattern >> i) & 1U) != 0) {
          text[i] = 'x';
          // Positions are visited in ascending order, so the last assignment belongs to the
          // highest 'x'.
          expected = i + 1;
        }
      }
      const std::uint64_t at_end = daycount::trimmed_length(page.against_end(text), length);
      const std::uint64_t at_start = daycount::trimmed_length(page.against_start(text), length);
      // A plain comparison that stops at the first mismatch: the loops cover 524286 texts, and one
      // failure message says more than thousands.
      if (at_end != expected || at_start != expected) {
        ADD_FAILURE() << "\"" << text << "\": got " << at_end << " and " << at_start << ", expected " << expected;
        return;
      }
    }
  }
  // Longer runs, as blank-padded fields are: the last non-blank at every
  // position of every length up to 300, once alone and once after a full run.
  for (std::size_t length = 19; length <= 300; ++length) {
    // Here last is a length, not an index: the final non-blank sits at last - 1, and 0 means that
    // the whole text is blank.
    for (std::size_t last = 0; last <= length; ++last) {
      for (const bool alone : {true, false}) {
        std::string text(length, ' ');
        if (last > 0) {
          if (!alone) std::fill_n(text.begin(), last, 'x');
          text[last - 1] = 'x';
        }
        const std::uint64_t at_end = daycount::trimmed_length(page.against_end(text), length);
        const std::uint64_t at_start = daycount::trimmed_length(page.against_start(text), length);
        if (at_end != last || at_start != last) {
          ADD_FAILURE() << length << " bytes, last non-blank at " << last << ": got " << at_end << " and " << at_start;
          return;
        }
      }
    }
  }
}

// --- take_basis_text ------------------------------------------------------

TEST(TakeBasisText, AbsentWhenTheDescriptorOrItsBytesAreNull) {
  BasisBuffer buffer{};
  EXPECT_EQ(daycount::take_basis_text(nullptr, buffer), -1);
  // The length must not matter once the bytes are null. The result -1 means absent and differs
  // from 0, which a present but empty text gives.
  for (const std::int32_t length : {0, 7, -1}) {
    SCOPED_TRACE(length);
    const frame::StringArgument argument = string_argument(nullptr, length);
    EXPECT_EQ(daycount::take_basis_text(&argument, buffer), -1);
  }
}

TEST(TakeBasisText, NegativeLengthReadsNothingAndGivesAnEmptyText) {
  // A one-byte text that ends against an inaccessible byte.
  daycount_test::GuardedPage page;
  const unsigned char* one_byte = page.against_end("A");
  BasisBuffer buffer;
  std::memset(buffer, 0xAA, sizeof buffer);
  // The smallest 32-bit value is included because it cannot be negated, and turned into an
  // unsigned length it would be huge.
  for (const std::int32_t length : {-5, -1, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(length);
    const frame::StringArgument argument = string_argument(one_byte, length);
    EXPECT_EQ(daycount::take_basis_text(&argument, buffer), 0);
    // The marker survives, so an empty text does not even get the zero padding that a short text
    // receives.
    EXPECT_EQ(buffer[0], 0xAA);
  }
}

TEST(TakeBasisText, CopiesTheTextAndReturnsItsTrimmedLength) {
  BasisBuffer buffer;
  std::memset(buffer, 0xAA, sizeof buffer);
  // Two blanks, seven characters, one blank and a tab make 11 bytes. The tab is not a blank, so it
  // ends the trimming and protects the blank before it; only the last two blanks go.
  const std::string_view text = "  ACT/ACT \t  ";
  const frame::StringArgument argument = string_argument(bytes_of(text), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(daycount::take_basis_text(&argument, buffer), 11);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), 11), text.substr(0, 11));
  // Only the kept bytes are copied, not the trailing blanks: a short text is
  // followed by zeros up to the sixteenth byte, and nothing after is written.
  for (std::size_t i = 11; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[16], 0xAA);
  EXPECT_EQ(buffer[BASIS_TEXT_MAX - 1], 0xAA);
}

TEST(TakeBasisText, EmptyAndBlankTextsGiveZero) {
  BasisBuffer buffer{};
  const std::string blanks(300, ' ');
  // 255, 256 and 300 lie around the buffer's limit, so a blank text longer than the buffer must
  // also come out empty.
  for (const std::int32_t length : {0, 1, 8, 255, 256, 300}) {
    SCOPED_TRACE(length);
    const frame::StringArgument argument = string_argument(bytes_of(blanks), length);
    EXPECT_EQ(daycount::take_basis_text(&argument, buffer), 0);
  }
}

TEST(TakeBasisText, TakesAtMostTheFirst256Bytes) {
  // The host's text is exactly 256 bytes long, against an inaccessible byte,
  // while its length claims more: only the first 256 may be read.
  std::string host_text(BASIS_TEXT_MAX, 'x');
  // A distinct last byte, so that finding it at buffer[255] proves the copy reached the end of the
  // 256 bytes.
  host_text[255] = 'y';
  daycount_test::GuardedPage page;
  const unsigned char* host_bytes = page.against_end(host_text);
  for (const std::int32_t length : {256, 257, 100000, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(length);
    BasisBuffer buffer{};
    const frame::StringArgument argument = string_argument(host_bytes, length);
    EXPECT_EQ(daycount::take_basis_text(&argument, buffer), BASIS_TEXT_MAX);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[255], 'y');
  }
  // Blanks from byte 200 on, the text going on past 256: trimmed to 200, and
  // only those 200 bytes copied.
  std::vector<unsigned char> long_text(300, ' ');
  std::fill_n(long_text.begin(), 200, 'x');
  // A non-blank beyond the limit shows the order of the steps: the text is cut to 256 bytes first
  // and trimmed afterwards, giving 200. Trimming first would stop at this byte, and the cut would
  // then leave 256.
  long_text[299] = 'z';
  BasisBuffer buffer;
  std::memset(buffer, 0xAA, sizeof buffer);
  const frame::StringArgument argument = string_argument(long_text.data(), 300);
  EXPECT_EQ(daycount::take_basis_text(&argument, buffer), 200);
  EXPECT_EQ(buffer[199], 'x');
  EXPECT_EQ(buffer[200], 0xAA);
}

TEST(TakeBasisText, CopiesExactlyTheKeptBytesForEveryLength) {
  // Every kept length up to the limit, each text ending against an
  // inaccessible byte and followed by blanks or not: the kept bytes arrive in
  // order; up to the sixteenth byte zeros follow them (the form the
  // recogniser reads back word for word), and no byte after that is written.
  daycount_test::GuardedPage page;
  for (std::size_t kept = 1; kept <= BASIS_TEXT_MAX; ++kept) {
    // Near the limit the blanks straddle the cut: 250 kept bytes and 40 blanks make 290, cut to
    // 256 and trimmed back to 250.
    for (const std::size_t blanks : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
      std::string text;
      // The letters repeat every 26 bytes, which is no multiple of 8 or 16, so a block copied to
      // the wrong place by such a step shows up as different letters.
      for (std::size_t i = 0; i < kept; ++i) text.push_back(static_cast<char>('A' + i % 26));
      text.append(blanks, ' ');
      const frame::StringArgument argument =
          string_argument(page.against_end(text), static_cast<std::int32_t>(text.size()));
      BasisBuffer buffer;
      std::memset(buffer, 0xAA, sizeof buffer);
      const std::int32_t taken = daycount::take_basis_text(&argument, buffer);
      ASSERT_EQ(taken, static_cast<std::int32_t>(kept)) << kept << " + " << blanks;
      ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), kept), std::string_view(text).substr(0, kept))
          << kept << " + " << blanks;
      for (std::size_t i = kept; i < BASIS_TEXT_MAX; ++i) {
        // With 5 kept bytes, bytes 5 to 15 are zero and the marker starts at 16; with 20 kept
        // bytes there is no padding and the marker starts at 20.
        ASSERT_EQ(buffer[i], i < 16 ? 0 : 0xAA) << kept << " + " << blanks << ": byte " << i;
      }
    }
  }
}

TEST(TakeBasisText, KeepsTextLengthsBelowTheLimit) {
  // The text goes on with the same letter past the shorter lengths, so only the descriptor's
  // length can end it.
  const std::string text(255, 'q');
  for (const std::int32_t length : {1, 9, 255}) {
    SCOPED_TRACE(length);
    BasisBuffer buffer{};
    const frame::StringArgument argument = string_argument(bytes_of(text), length);
    EXPECT_EQ(daycount::take_basis_text(&argument, buffer), length);
  }
}

// --- write_missing ----------------------------------------------------------

TEST(WriteMissing, WritesTheMissingPatternIntoExactlyEightBytes) {
  // Eight marker bytes on each side of the eight-byte target reveal a write that starts early or
  // runs long.
  std::array<unsigned char, 24> slot{};
  slot.fill(0x5A);
  daycount::write_missing(slot.data() + 8);
  // Lowest byte first, as a little-endian machine stores 0xFFFFD10000000000.
  const std::array<unsigned char, 8> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0xD1, 0xFF, 0xFF};
  for (std::size_t i = 0; i < slot.size(); ++i) {
    SCOPED_TRACE(i);
    const bool inside = i >= 8 && i < 16;
    EXPECT_EQ(slot[i], inside ? expected[i - 8] : 0x5A);
  }
  std::uint64_t bits = 0;
  // Copied out as bytes because the slot is a byte array with no promised alignment for a 64-bit
  // read. This ties the byte list above to the constant the other tests use.
  std::memcpy(&bits, slot.data() + 8, sizeof bits);
  EXPECT_EQ(bits, frame::MISSING_VALUE_BITS);
}

}  // namespace
