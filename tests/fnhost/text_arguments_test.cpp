// How the reference host's programs read dates and rows and write results.

#include "text_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_support.h"

namespace {

using test_support::bits;

TEST(DateArgument, ReadsIsoDatesDayNumbersAndTheMissingValue) {
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"1960-01-01", bits(0.0)},       {"2019-01-15", bits(21564.0)},
      {"1582-01-01", bits(-138061.0)}, {"21564", bits(21564.0)},
      {"-138061.5", bits(-138061.5)},  {"6589335.75", bits(6589335.75)},
      {"1e3", bits(1000.0)},           {"-0", bits(-0.0)},
      {".", 0xFFFFD10000000000ULL},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto value = fnhost::parse_date_argument(c.text, error);
    ASSERT_TRUE(value) << c.text << ": " << error;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(DateArgument, RejectsWhatIsNeitherADateNorANumber) {
  for (const char* bad : {"", "2019-02-30", "2019-1-15", "15/01/2019", "12abc", "..", " 12", "0x10", "1,5"}) {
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
  EXPECT_EQ(format(0xFFFFD10000000000ULL), ".");
  for (double value : {1.0 / 3.0, 351.0 / 365.0 + 201.0 / 366.0, -1e-300, 1e300}) {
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
  };
  for (const auto& c : cases) {
    std::string error;
    const auto fields = fnhost::split_csv_row(c.row, error);
    ASSERT_TRUE(fields) << c.row << ": " << error;
    EXPECT_EQ(*fields, c.fields) << c.row;
  }
}

TEST(CsvRow, RejectsBrokenQuoting) {
  for (const char* bad : {R"(1,2,"ACT)", R"(1,2,"ACT"x)", R"(1,2,AC"T)"}) {
    std::string error;
    EXPECT_FALSE(fnhost::split_csv_row(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
