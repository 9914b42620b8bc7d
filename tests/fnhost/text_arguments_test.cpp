// How fnhost reads dates and writes results.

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
  // Day 0 is 1960-01-01 and earlier dates are negative. For 2019-01-15, 59 years of 365 days plus
  // 15 leap days make 21550, and 14 more days give 21564.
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
    // Bit patterns are compared because the missing value is a NaN, which equals nothing as a
    // double, and because -0 would equal 0.
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(DateArgument, RejectsWhatIsNeitherADateNorANumber) {
  // Some of these would pass a looser reader: strtod takes 0x10 as 16. A five-digit year may not
  // start with zero, and 20000 is a leap year, yet its February still ends on the 29th.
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
  // The newline and the control byte appear as a backslash, x and two hex digits, which keeps the
  // message on one line.
  EXPECT_EQ(error, "'20\\x0A19\\x01' is neither a date (yyyy-mm-dd) nor a day number");
  // The x matters, since a hundred nines alone would read as a number. The message quotes the
  // first 40 characters, then three dots.
  EXPECT_FALSE(fnhost::parse_date_argument(std::string(100, '9') + "x", error));
  EXPECT_EQ(error, "'" + std::string(40, '9') + "...' is neither a date (yyyy-mm-dd) nor a day number");
}

TEST(FormatValue, WritesTheShortestDecimalThatReadsBack) {
  auto format = [](std::uint64_t pattern) { return fnhost::format_value({pattern, 0}); };
  EXPECT_EQ(format(bits(552.0 / 360.0)), "1.5333333333333334");
  EXPECT_EQ(format(bits(552.0)), "552");
  // The sign of zero is kept, because reading the text back must restore the same bits.
  EXPECT_EQ(format(bits(-0.0)), "-0");
  EXPECT_EQ(format(bits(0.0)), "0");
  EXPECT_EQ(format(bits(0.1)), "0.1");
  // Whole numbers below 2^53 in magnitude are written as integers, however long.
  EXPECT_EQ(format(bits(100000.0)), "100000");
  EXPECT_EQ(format(bits(-6494755.0)), "-6494755");
  // The shortest form would be 1e+15; the whole-number rule takes precedence.
  EXPECT_EQ(format(bits(1e15)), "1000000000000000");
  EXPECT_EQ(format(bits(9007199254740991.0)), "9007199254740991");
  // This is 2^53, just past the whole-number rule. It still has no exponent because the plain
  // digits are shorter than 9.007199254740992e+15, while 1e16 below is shorter with one.
  EXPECT_EQ(format(bits(9007199254740992.0)), "9007199254740992");
  EXPECT_EQ(format(bits(1e16)), "1e+16");
  EXPECT_EQ(format(bits(-1e300)), "-1e+300");
  EXPECT_EQ(format(bits(2.5e-5)), "2.5e-05");
  EXPECT_EQ(format(0xFFFFD10000000000ULL), ".");
  for (double value : {1.0 / 3.0, 351.0 / 365.0 + 201.0 / 366.0, -1e-300, 1e300, 100000.0, -9007199254740991.0,
                       9007199254740992.0, 123456.5}) {
    const std::string text = format(bits(value));
    std::string error;
    // The argument parser is the reader here, so a printed result can be passed back as an
    // argument without losing a bit.
    EXPECT_EQ(fnhost::parse_date_argument(text, error), bits(value)) << text;
  }
}

}  // namespace
