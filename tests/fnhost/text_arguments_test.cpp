// How the reference host's programs read dates and rows and write results.

#include "text_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::bits;

TEST(DateArgument, ReadsIsoDatesDayNumbersAndTheMissingValue) {
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"1960-01-01", bits(0.0)},
      {"2019-01-15", bits(21564.0)},
      {"1582-01-01", bits(-138061.0)},
      {"21564", bits(21564.0)},
      {"-138061.5", bits(-138061.5)},
      {"6589335.75", bits(6589335.75)},
      {"1e3", bits(1000.0)},
      {"-0", bits(-0.0)},
      {".", 0xFFFFD10000000000ULL},
      {" 12\t", bits(12.0)},
      {"\t2019-01-15 ", bits(21564.0)},
      {"10000-01-01", bits(2936550.0)},
      {"20000-12-26", bits(6589335.0)},
      {"20000-12-27", bits(6589336.0)},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto value = fnhost::parse_date_argument(c.text, error);
    ASSERT_TRUE(value) << c.text << ": " << error;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(DateArgument, RejectsWhatIsNeitherADateNorANumber) {
  for (const char* bad : {"", "  ", "2019-02-30", "2019-1-15", "15/01/2019", "12abc", "..", "1 2", "0x10", "1,5",
                          "09999-12-31", "20000-02-30", "123456-01-01", "2019-01-15x"}) {
    std::string error;
    EXPECT_FALSE(fnhost::parse_date_argument(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(DateArgument, ErrorsStayOnOneReadableLine) {
  std::string error;
  EXPECT_FALSE(fnhost::parse_date_argument(std::string("20\n19\x01", 6), error));
  EXPECT_EQ(error, "'20\\x0A19\\x01' is neither a date (yyyy-mm-dd) nor a day number");
  EXPECT_FALSE(fnhost::parse_date_argument(std::string(100, '9') + "x", error));
  EXPECT_EQ(error, "'" + std::string(40, '9') + "...' is neither a date (yyyy-mm-dd) nor a day number");
}

TEST(FormatValue, WritesTheShortestDecimalThatReadsBack) {
  auto format = [](std::uint64_t pattern) { return fnhost::format_value({pattern, 0}); };
  EXPECT_EQ(format(bits(552.0 / 360.0)), "1.5333333333333334");
  EXPECT_EQ(format(bits(552.0)), "552");
  EXPECT_EQ(format(bits(-0.0)), "-0");
  EXPECT_EQ(format(bits(0.0)), "0");
  EXPECT_EQ(format(bits(0.1)), "0.1");
  // Whole numbers below 2^53 in magnitude are written as integers, however long.
  EXPECT_EQ(format(bits(100000.0)), "100000");
  EXPECT_EQ(format(bits(-6494755.0)), "-6494755");
  EXPECT_EQ(format(bits(1e15)), "1000000000000000");
  EXPECT_EQ(format(bits(9007199254740991.0)), "9007199254740991");
  EXPECT_EQ(format(bits(9007199254740992.0)), "9007199254740992");
  EXPECT_EQ(format(bits(1e16)), "1e+16");
  EXPECT_EQ(format(bits(-1e300)), "-1e+300");
  EXPECT_EQ(format(bits(2.5e-5)), "2.5e-05");
  EXPECT_EQ(format(0xFFFFD10000000000ULL), ".");
  for (double value : {1.0 / 3.0, 351.0 / 365.0 + 201.0 / 366.0, -1e-300, 1e300, 100000.0, -9007199254740991.0,
                       9007199254740992.0, 123456.5}) {
    const std::string text = format(bits(value));
    std::string error;
    EXPECT_EQ(fnhost::parse_date_argument(text, error), bits(value)) << text;
  }
}

TEST(CsvRow, SplitsPlainAndQuotedFields) {
  struct Case {
    const char* row;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"2019-01-15,2020-07-20,ACT/360", {"2019-01-15", "2020-07-20", "ACT/360"}},
      {"1,2", {"1", "2"}},
      {"1,2,", {"1", "2", ""}},
      {R"(1,2,"ACT,360")", {"1", "2", "ACT,360"}},
      {R"(1,2,"say ""30/360""")", {"1", "2", "say \"30/360\""}},
      {R"("1",2,  act / act  )", {"1", "2", "  act / act  "}},
      {"", {""}},
      {R"(1,2, "ACT/ACT" )", {"1", "2", "ACT/ACT"}},
      {"1,\t\"2\"\t,\" 30/360 \"", {"1", "2", " 30/360 "}},
      // A quoted field may hold line breaks and carriage returns.
      {"1,2,\"ACT\r\n/ACT\"", {"1", "2", "ACT\r\n/ACT"}},
      {"\"1\n\",2,\"a\rb\"", {"1\n", "2", "a\rb"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto fields = fnhost::split_csv_row(c.row, error);
    ASSERT_TRUE(fields) << c.row << ": " << error;
    EXPECT_EQ(*fields, c.fields) << c.row;
  }
}

TEST(CsvRow, RejectsBrokenQuoting) {
  for (const char* bad : {R"(1,2,"ACT)", R"(1,2,"ACT"x)", R"(1,2,"ACT" x)", R"(1,2,AC"T)", R"(1,2,x "ACT")"}) {
    std::string error;
    EXPECT_FALSE(fnhost::split_csv_row(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // Outside quotes a carriage return ends no line, and the reason says so.
  for (const char* bad : {"1,2,AC\rT", "1\r2,3", "1,2,\"ACT\"\r", "1,2,ACT\r0,1,ACT"}) {
    std::string error;
    EXPECT_FALSE(fnhost::split_csv_row(bad, error)) << bad;
    EXPECT_EQ(error, fnhost::LONE_CR_REASON) << bad;
  }
}

// Texts, and where the scanner says each of their rows ends (just after the
// line feed), found whole, and again with the bytes split in two at every
// place and fed one piece after the other.
TEST(CsvRowScanner, EndsRowsAtLineFeedsOutsideQuotedFields) {
  struct Case {
    std::string text;
    std::vector<std::size_t> ends;
    bool ends_in_quotes;
  };
  const Case cases[] = {
      {"1,2,ACT\n0,1\r\n", {8, 13}, false},
      {"1,2,\"AC\nT\"\n3,4\n", {11, 15}, false},
      {"1,2, \t\"a\r\n\"\"b\n\"  \n", {18}, false},
      {"\"\n\",\"\n\",\"\n\"\n", {12}, false},
      // A quote after other text of its field opens nothing.
      {"1,2,AC\"T\n3,4,\"x\n", {9}, true},
      {"1,\"a\" \"b\nc\n", {9, 11}, false},
      // "" inside a quoted field is a quote, not its end.
      {"1,\"a\"\"\n\"\n", {9}, false},
      {"1,2,\"ACT\n0,1,ACT\n", {}, true},
      {"", {}, false},
      {"no end", {}, false},
  };
  for (const Case& c : cases) {
    const char* const data = c.text.data();
    const char* const end = data + c.text.size();
    for (std::size_t split = 0; split <= c.text.size(); ++split) {
      fnhost::CsvRowScanner scanner;
      std::vector<std::size_t> ends;
      const char* at = data;
      for (const char* piece_end : {data + split, end}) {
        while (const char* row_end = scanner.find_row_end(at, piece_end)) {
          ends.push_back(static_cast<std::size_t>(row_end - data));
          at = row_end;
        }
        at = piece_end;
      }
      EXPECT_EQ(ends, c.ends) << testing::PrintToString(c.text) << " split at " << split;
      EXPECT_EQ(scanner.in_quotes(), c.ends_in_quotes) << testing::PrintToString(c.text) << " split at " << split;
    }
  }
}

// The scanner and the row reader read the quoting alike: the rows the
// scanner finds in texts of every short mix of the bytes that matter are
// rows the reader splits without a line break left outside quotes, and the
// fields it gives never hold a line break the scanner took for a row's end.
TEST(CsvRowScanner, AgreesWithTheRowReaderOnEveryShortText) {
  const char alphabet[] = {'"', ',', ' ', '\n', 'a'};
  constexpr int LENGTH = 7;
  std::string text(LENGTH, ' ');
  int checked = 0;
  for (int code = 0; code < 3125 * 25; ++code) {  // 5^7
    int rest = code;
    for (char& c : text) {
      c = alphabet[rest % 5];
      rest /= 5;
    }
    fnhost::CsvRowScanner scanner;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (const char* row_end = scanner.find_row_end(at, end)) {
      const std::string_view row(at, static_cast<std::size_t>(row_end - 1 - at));
      std::string error;
      if (!fnhost::split_csv_row(row, error)) {
        EXPECT_NE(error, "a line break outside a quoted field") << testing::PrintToString(text);
        EXPECT_NE(error, "unterminated quoted field") << testing::PrintToString(text);
      }
      at = row_end;
      ++checked;
    }
    // What is left is a row cut short. Where the reader finds a quoted field
    // unterminated, the scanner is inside it; where the scanner is inside one,
    // the reader does not take the row.
    std::string error;
    const std::string_view rest_of_text(at, static_cast<std::size_t>(end - at));
    const bool accepted = fnhost::split_csv_row(rest_of_text, error).has_value();
    if (!accepted && error == "unterminated quoted field") {
      EXPECT_TRUE(scanner.in_quotes()) << testing::PrintToString(text);
    }
    if (scanner.in_quotes()) {
      EXPECT_FALSE(accepted) << testing::PrintToString(text);
    }
  }
  EXPECT_GT(checked, 10000);
}

}  // namespace
