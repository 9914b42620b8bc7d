// The reference host's calendar and its two date services.

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "refhost/calendar.h"

namespace {

struct DayCase {
  double value;
  refhost::CivilDate date;
};

TEST(Calendar, DateServicesBreakDownDayNumbers) {
  const DayCase cases[] = {
      {0.0, {1960, 1, 1}},
      {-1.0, {1959, 12, 31}},
      {0.999, {1960, 1, 1}},          // a fraction denotes the day of its floor
      {-0.25, {1959, 12, 31}},
      {-138061.0, {1582, 1, 1}},      // the first usable date
      {6589335.75, {20000, 12, 26}},  // the last usable day
      {21564.0, {2019, 1, 15}},
      {22116.0, {2020, 7, 20}},
      {14669.0, {2000, 2, 29}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    double year = 0;
    double month = 0;
    double day = 0;
    const double loaded = refhost::load_date_service(c.value);
    EXPECT_EQ(loaded, std::floor(c.value));
    refhost::date_parts_service(&year, &month, &day, loaded);
    EXPECT_EQ(year, c.date.year);
    EXPECT_EQ(month, c.date.month);
    EXPECT_EQ(day, c.date.day);
    EXPECT_EQ(refhost::day_number(c.date), static_cast<std::int64_t>(std::floor(c.value)));
  }
}

TEST(Calendar, ValuesOutsideTheCalendarBreakDownToNaN) {
  for (double value : {1e300, -1e300, std::nan(""), HUGE_VAL}) {
    double year = 0;
    double month = 0;
    double day = 0;
    refhost::date_parts_service(&year, &month, &day, refhost::load_date_service(value));
    EXPECT_TRUE(std::isnan(year) && std::isnan(month) && std::isnan(day)) << value;
  }
}

TEST(Calendar, IsoDatesMustNameRealDays) {
  EXPECT_EQ(refhost::parse_iso_date("2000-02-29"), (refhost::CivilDate{2000, 2, 29}));
  EXPECT_EQ(refhost::parse_iso_date("0001-01-01"), (refhost::CivilDate{1, 1, 1}));
  for (const char* bad : {"1900-02-29", "2021-04-31", "2021-13-01", "2021-00-10", "2021-01-00", "2021-1-15",
                          "21-01-15", "2021/01/15", "2021-01-15x", "abcd-ef-gh", ""}) {
    EXPECT_FALSE(refhost::parse_iso_date(bad)) << bad;
  }
  EXPECT_EQ(refhost::format_iso_date({2019, 1, 5}), "2019-01-05");
}

}  // namespace
