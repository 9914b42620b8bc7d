// The one reader of date texts: the forms people and programs write (pandas and
// R among them), what each gives, and what it says of a text it refuses.

#include "refhost/date_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

using Kind = refhost::DateTextFault::Kind;

// Days from 1960-01-01, by the standard library's calendar.
std::int64_t days_of(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return (sys_days{std::chrono::year{year} / month / day} - sys_days{std::chrono::year{1960} / 1 / 1}).count();
}

TEST(DateText, ReadsDatesAndMomentsAsTheyAreWritten) {
  struct Case {
    const char* text;
    int year;
    unsigned month;
    unsigned day;
    std::uint64_t ticks;           // of the day, since midnight
    refhost::Ticks ticks_per_day;  // 1 for a date alone
  };
  constexpr refhost::Ticks ATTOSECONDS_PER_DAY = refhost::Ticks{86400} * 1'000'000'000'000'000'000ULL;
  const Case cases[] = {
      {"2019-01-15", 2019, 1, 15, 0, 1},
      {" 2019-01-15\t", 2019, 1, 15, 0, 1},
      // Blanks on either side, tabs first: R's texts reach the reader as they are.
      {"\t2019-01-15", 2019, 1, 15, 0, 1},
      {"\t \t2019-01-15 13:45 \t", 2019, 1, 15, 49500, 86400},
      {"1582-01-01", 1582, 1, 1, 0, 1},
      {"10000-02-29", 10000, 2, 29, 0, 1},
      {"20000-12-26", 20000, 12, 26, 0, 1},
      {"0000-03-01", 0, 3, 1, 0, 1},
      // pandas' to_csv of a datetime column, R's write.csv of POSIXct.
      {"2019-01-15 00:00:00", 2019, 1, 15, 0, 86400},
      {"2019-01-15 13:45:30", 2019, 1, 15, 49530, 86400},
      {"2019-01-15 13:45:30.123456", 2019, 1, 15, 49530123456, 86400000000},
      {"2019-01-15T13:45", 2019, 1, 15, 49500, 86400},
      {"2019-01-15 23:59:59.999999999", 2019, 1, 15, 86399999999999, 86400000000000},
      // Past 18 fraction digits the rest is dropped: never a later moment.
      {"2019-01-15 00:00:00.0000000000000000019", 2019, 1, 15, 1, ATTOSECONDS_PER_DAY},
      // A zone: the wall clock shown is read.
      {"2019-01-15 13:45:30+01:00", 2019, 1, 15, 49530, 86400},
      {"2019-01-15T13:45:30Z", 2019, 1, 15, 49530, 86400},
      {"2019-01-15 13:45:30-0530", 2019, 1, 15, 49530, 86400},
      {"2019-01-15 13:45:30.5+14", 2019, 1, 15, 495305, 864000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    refhost::DateTextFault fault;
    const auto read = refhost::read_date_text(c.text, &fault);
    ASSERT_TRUE(read) << fault.reason();
    EXPECT_EQ(read->date,
              (refhost::CivilDate{c.year, static_cast<std::int32_t>(c.month), static_cast<std::int32_t>(c.day)}));
    EXPECT_EQ(read->day, days_of(c.year, c.month, c.day));
    EXPECT_TRUE(read->ticks == c.ticks) << static_cast<std::uint64_t>(read->ticks);
    EXPECT_TRUE(read->ticks_per_day == c.ticks_per_day);
    EXPECT_EQ(read->has_time, c.ticks_per_day != 1);
  }
}

TEST(DateText, GivesTheDateValueOfTheMoment) {
  // Exact fractions of a day are their own values; a date is its day number.
  EXPECT_EQ(refhost::date_text_value("2020-02-29"), 21974.0);
  EXPECT_EQ(refhost::date_text_value("2020-02-29 18:00"), 21974.75);
  EXPECT_EQ(refhost::date_text_value("1960-01-01 12:00:00"), 0.5);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*refhost::date_text_value("1960-01-01 00:00:00")), 0U);
  // Otherwise the greatest double not after the moment: within its own day,
  // and the last microsecond of a day in the year 9000 not on the next day.
  const double late = *refhost::date_text_value("9000-07-01 23:59:59.999999");
  const double next_day = static_cast<double>(days_of(9000, 7, 2));
  EXPECT_LT(late, next_day);
  EXPECT_EQ(late, refhost::date_value(days_of(9000, 7, 1), 86399999999, 86400000000));
}

TEST(DateText, SaysWhatIsWrongWithATextItRefuses) {
  struct Case {
    const char* text;
    Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"", Kind::not_a_date, "is not a date: write yyyy-mm-dd"},
      {"x", Kind::not_a_date, "is not a date: write yyyy-mm-dd"},
      {"2019", Kind::not_a_date, "is not a date"},
      {"21564", Kind::not_a_date, "is not a date"},
      {"-1.5", Kind::not_a_date, "is not a date"},
      {"123456-01-01", Kind::not_a_date, "is not a date"},
      {"09999-01-01", Kind::form, "is not a date: a year of five digits, from 10000 on, has no leading zero"},
      {"2019-1-15", Kind::form, "is not a date: write yyyy-mm-dd"},
      {"2019/01/15", Kind::not_a_date, "is not a date"},
      // The bytes next to the digits, in each place of yyyy-mm-dd: ':' and '/'
      // are '9' + 1 and '0' - 1, which a sloppy digit test takes.
      {"2019-01-1:", Kind::form, "is not a date: write yyyy-mm-dd"},
      {"2019-01-/5", Kind::form, "is not a date: write yyyy-mm-dd"},
      {"2019-:1-15", Kind::form, "is not a date: write yyyy-mm-dd"},
      {"201:-01-15", Kind::not_a_date, "is not a date: write yyyy-mm-dd"},
      {"/019-01-15", Kind::not_a_date, "is not a date: write yyyy-mm-dd"},
      {"2019-01-15 1:45", Kind::form, "is not a date"},
      {"\v2019-01-15", Kind::not_a_date, "is not a date"},
      {"2019-01-15x", Kind::form, "is not a date: write yyyy-mm-dd"},
      {"2019-01-15  13:45", Kind::form, "is not a date"},
      {"2019-01-15 13", Kind::form, "is not a date"},
      {"2019-01-15 13:45:", Kind::form, "is not a date"},
      {"2019-01-15 13:45:30.", Kind::form, "is not a date"},
      {"2019-01-15 13:45:30+1", Kind::form, "is not a date"},
      {"2019-13-01", Kind::value, "is not a date of the calendar: the month 13 is not 1 to 12"},
      {"2019-00-10", Kind::value, "the month 0 is not 1 to 12"},
      {"2019-02-29", Kind::value, "is not a date of the calendar: February 2019 has 28 days"},
      {"1900-02-29", Kind::value, "February 1900 has 28 days"},
      {"2021-04-31", Kind::value, "April 2021 has 30 days"},
      {"2021-01-00", Kind::value, "January 2021 has 31 days"},
      {"40000-01-01", Kind::value, "the year 40000 lies past its last year, 32767"},
      {"2019-01-15 24:00", Kind::value, "is not a moment: the hour 24 is not 0 to 23"},
      {"2019-01-15 12:60", Kind::value, "the minute 60 is not 0 to 59"},
      {"2019-01-15 12:00:60", Kind::value, "the second 60 is not 0 to 59"},
      {"2019-01-15 12:00+24:00", Kind::value, "the zone's offset is not a time of day"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    refhost::DateTextFault fault;
    EXPECT_FALSE(refhost::read_date_text(c.text, &fault));
    EXPECT_EQ(fault.kind, c.kind);
    const std::string reason = fault.reason();
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

TEST(DateText, ReadsBackEveryDateTheCalendarWrites) {
  // Every 97th day from the year 0 to 20000, in both year widths, written by
  // the calendar and read back.
  for (std::int64_t day = days_of(0, 1, 1); day <= days_of(20000, 12, 31); day += 97) {
    const auto date = refhost::civil_date(day);
    ASSERT_TRUE(date);
    const std::string text = refhost::format_iso_date(*date);
    const auto read = refhost::read_date_text(text);
    ASSERT_TRUE(read) << text;
    ASSERT_EQ(read->day, day) << text;
  }
}

}  // namespace
