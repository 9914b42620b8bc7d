// fnhost's CSV reading: a row's fields, and where rows end in a stream.

#include "csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
