// The PostgreSQL extension's parts that run without the server, in a program
// of this build (under the sanitizers too): the C conversion of date and
// timestamp arguments, compiled against the server's headers
// (sql/postgresql/date_values.c), and the C++ bridge to the host layer
// (host_bridge.cpp), which binds the modules once per backend and keeps them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "date_values.h"
#include "host_bridge.h"
#include "refhost/moment.h"
#include "support/test_support.h"

namespace {

constexpr std::int64_t MICROSECONDS_PER_DAY = 86400000000;

TEST(PostgresqlDates, ADateIsTheHostsDayNumber) {
  // PostgreSQL's dates count days from 2000-01-01.
  const double epoch = test_support::day(2000, 1, 1);
  const double days[] = {
      epoch,
      0.0,
      test_support::day(2020, 7, 20),
      test_support::day(1999, 12, 31),
      test_support::day(1582, 1, 1),
      test_support::day(-4713, 11, 24),
      test_support::day(20002, 1, 1),
      // The finite extremes of the representation.
      static_cast<double>(std::numeric_limits<std::int32_t>::min() + 1) + epoch,
      static_cast<double>(std::numeric_limits<std::int32_t>::max() - 1) + epoch,
  };
  for (const double day : days) {
    const auto date = static_cast<std::int32_t>(day - epoch);
    double value = -1.0;
    EXPECT_TRUE(pelo_date_value_of_date(date, &value)) << date;
    EXPECT_EQ(test_support::bits(value), test_support::bits(day)) << date;
  }
}

TEST(PostgresqlDates, InfiniteDatesAndTimestampsHaveNoDateValue) {
  double value = 7.0;
  EXPECT_FALSE(pelo_date_value_of_date(std::numeric_limits<std::int32_t>::min(), &value));
  EXPECT_FALSE(pelo_date_value_of_date(std::numeric_limits<std::int32_t>::max(), &value));
  EXPECT_FALSE(pelo_date_value_of_timestamp(std::numeric_limits<std::int64_t>::min(), &value));
  EXPECT_FALSE(pelo_date_value_of_timestamp(std::numeric_limits<std::int64_t>::max(), &value));
  EXPECT_EQ(value, 7.0);
}

// The greatest double not above the exact day number of a timestamp, by the
// general form of the rule for moments.
double toward_past(std::int64_t timestamp) {
  return refhost::quotient_toward_past(refhost::SignedTicks{14610} * MICROSECONDS_PER_DAY + timestamp,
                                       MICROSECONDS_PER_DAY);
}

TEST(PostgresqlDates, ATimestampIsAMomentThatKeepsItsDay) {
  // Whole and half days exactly; the last microsecond of a day in that day.
  const struct {
    std::int64_t timestamp;
    double value;
  } exact[] = {
      {0, 14610.0},
      {MICROSECONDS_PER_DAY / 2, 14610.5},
      {-MICROSECONDS_PER_DAY, 14609.0},
      {-14610 * MICROSECONDS_PER_DAY, 0.0},
      {7506 * MICROSECONDS_PER_DAY + MICROSECONDS_PER_DAY / 4, 22116.25},
  };
  for (const auto& c : exact) {
    double value = -1.0;
    ASSERT_TRUE(pelo_date_value_of_timestamp(c.timestamp, &value));
    EXPECT_EQ(test_support::bits(value), test_support::bits(c.value)) << c.timestamp;
  }
  // Random moments between 4713 BC and 294276 AD, PostgreSQL's timestamps,
  // and the microseconds at both ends of their days.
  std::mt19937_64 random(15);
  std::uniform_int_distribution<std::int64_t> moments(-211813488000000000, 9223371331200000000 - 1);
  for (int i = 0; i < 20000; ++i) {
    std::int64_t timestamp = moments(random);
    if (i % 3 == 1) timestamp -= timestamp % MICROSECONDS_PER_DAY;
    if (i % 3 == 2) timestamp += MICROSECONDS_PER_DAY - 1 - timestamp % MICROSECONDS_PER_DAY;
    double value = 0.0;
    ASSERT_TRUE(pelo_date_value_of_timestamp(timestamp, &value));
    std::int64_t day = timestamp / MICROSECONDS_PER_DAY;
    if (timestamp % MICROSECONDS_PER_DAY < 0) --day;
    ASSERT_EQ(std::floor(value), static_cast<double>(day + 14610)) << timestamp;
    ASSERT_EQ(test_support::bits(value), test_support::bits(toward_past(timestamp))) << timestamp;
  }
}

// A directory of its own, removed with everything in it at the end.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether this process has mapped a file from `directory`.
bool mapped_from(const std::filesystem::path& directory) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(directory.string() + "/") != std::string::npos) return true;
  }
  return false;
}

struct Message {
  char text[512] = "unset";
};

// The bridge's results against the modules called directly (fresh copies,
// bound apart from the bridge's binding).
void expect_the_modules_results() {
  const struct {
    double date1;
    double date2;
    const char* basis;
  } cases[] = {
      {21564.0, 22116.0, "ACT/360"},   {21564.0, 22116.0, "30/360"},    {22116.0, 21564.0, "ACT/ACT"},
      {21564.25, 22116.75, "act/365"}, {21564.0, 22116.0, "AGE"},       {21564.0, 22116.0, "XYZ"},
      {21564.0, 22116.0, ""},          {-200000.0, 22116.0, "ACT/ACT"}, {21564.0, 22116.0, nullptr},
  };
  const frame::EntryPoint yrdif = test_support::pelomane().module.entry_point();
  const frame::EntryPoint datdif = test_support::pelocrim().module.entry_point();
  for (const auto& c : cases) {
    const int length = c.basis != nullptr ? static_cast<int>(std::strlen(c.basis)) : 0;
    const std::optional<std::string_view> basis =
        c.basis != nullptr ? std::optional<std::string_view>(c.basis) : std::nullopt;
    for (const bool is_yrdif : {true, false}) {
      SCOPED_TRACE(std::string(is_yrdif ? "YRDIF " : "DATDIF ") + (c.basis != nullptr ? c.basis : "(none)"));
      const refhost::CallResult expected = !is_yrdif && c.basis == nullptr
                                               ? refhost::CallResult::missing_result()
                                               : refhost::call(is_yrdif ? yrdif : datdif, c.date1, c.date2, basis);
      double result = 0.0;
      const int found = is_yrdif ? pelo_yrdif(c.date1, c.date2, c.basis, length, &result)
                                 : pelo_datdif(c.date1, c.date2, c.basis, length, &result);
      EXPECT_EQ(found, expected.missing() ? 0 : 1);
      if (found == 1) {
        EXPECT_EQ(test_support::bits(result), expected.bits);
      }
    }
  }
}

// The bridge's one binding is the process's, so the steps run in order in
// one test.
TEST(PostgresqlBridge, BindsOnceAndKeepsTheFirstBinding) {
  const std::filesystem::path modules = MODULE_DIR;
  Message message;

  // Nothing bound: no directory is another.
  EXPECT_EQ(pelo_bound_elsewhere("/nonexistent", RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);

  // Failures bind nothing and say why, in a message cut to its buffer.
  EXPECT_EQ(pelo_bind("/nonexistent", RELATIVE_MODULE_DIR, message.text, sizeof message.text), -1);
  EXPECT_STREQ(message.text, "cannot load '/nonexistent/pelomane.so': no such file");
  char short_message[8];
  EXPECT_EQ(pelo_bind("/nonexistent", RELATIVE_MODULE_DIR, short_message, sizeof short_message), -1);
  EXPECT_STREQ(short_message, "cannot ");
  const ScratchDirectory swapped("pelo-bridge-swapped");
  std::filesystem::copy_file(modules / "pelocrim.so", swapped.path() / "pelomane.so");
  std::filesystem::copy_file(modules / "pelomane.so", swapped.path() / "pelocrim.so");
  EXPECT_EQ(pelo_bind(swapped.path().c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), -1);
  EXPECT_EQ(std::string(message.text), "'" + (swapped.path() / "pelomane.so").string() +
                                           "' provides DATDIF with 3 arguments, not YRDIF with 2 or 3");
  EXPECT_EQ(pelo_bound_elsewhere("/nonexistent", RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);

  // The empty setting: the directory relative to the bridge's file (this
  // program's), here the build's modules.
  ASSERT_EQ(pelo_bind("", RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);
  expect_the_modules_results();

  // The same directory under other names binds nothing new.
  EXPECT_EQ(pelo_bind(modules.c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);
  EXPECT_EQ(pelo_bind((modules.string() + "/").c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);
  EXPECT_EQ(pelo_bound_elsewhere(modules.c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);
  EXPECT_EQ(pelo_bound_elsewhere("", RELATIVE_MODULE_DIR, message.text, sizeof message.text), 0);

  // Another directory holding the same modules is refused, with the bound
  // directory named, and its files are never loaded.
  const ScratchDirectory other("pelo-bridge-other");
  std::filesystem::copy_file(modules / "pelomane.so", other.path() / "pelomane.so");
  std::filesystem::copy_file(modules / "pelocrim.so", other.path() / "pelocrim.so");
  std::strcpy(message.text, "unset");
  EXPECT_EQ(pelo_bind(other.path().c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), 1);
  EXPECT_EQ(std::string(message.text), modules.string());
  std::strcpy(message.text, "unset");
  EXPECT_EQ(pelo_bound_elsewhere(other.path().c_str(), RELATIVE_MODULE_DIR, message.text, sizeof message.text), 1);
  EXPECT_EQ(std::string(message.text), modules.string());
  EXPECT_EQ(pelo_bound_elsewhere("/nonexistent", RELATIVE_MODULE_DIR, message.text, sizeof message.text), 1);
  EXPECT_FALSE(mapped_from(other.path()));
  EXPECT_TRUE(mapped_from(modules));
  expect_the_modules_results();
}

}  // namespace
