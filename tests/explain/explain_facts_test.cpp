// The host layer's working in the process, on many calls: the facts of its JSON,
// read back as a user's tool reads them, against what the standard library's
// calendar gives for the same dates; the basis it shows against the module's
// recogniser; and its breakdowns made through the host the module is bound to.
// explain itself only renders the core's traced steps: these are the checks
// that its working is right.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "daycount/basis.h"
#include "daycount/calendar_oracle.h"
#include "frame/argument_block.h"
#include "refhost/explain.h"
#include "refhost/host_controls.h"
#include "refhost/registry.h"
#include "support/test_support.h"

namespace {

using daycount_test::Date;
using daycount_test::to_string;
using nlohmann::json;

refhost::ExplainRequest request_for(double date1, double date2, std::optional<std::string> basis) {
  refhost::ExplainRequest request;
  request.date1_text = std::to_string(date1);
  request.date2_text = std::to_string(date2);
  request.date1_bits = std::bit_cast<std::uint64_t>(date1);
  request.date2_bits = std::bit_cast<std::uint64_t>(date2);
  request.basis = std::move(basis);
  return request;
}

// The working as a tool reads it: explain's JSON text, parsed.
json working_of(const refhost::BoundFile& module, const refhost::ExplainRequest& request) {
  return json::parse(refhost::explanation_json(refhost::explain_call(module, request)));
}

json facts(const json& working, std::string_view step) {
  for (const json& each : working.at("steps")) {
    if (each.at("step") == step) return each.at("facts");
  }
  return nullptr;
}

Date date_in(const json& facts) {
  return {facts.at("year").get<std::int32_t>(), facts.at("month").get<std::int32_t>(),
          facts.at("day").get<std::int32_t>()};
}

bool same(const Date& a, const Date& b) { return a.y == b.y && a.m == b.m && a.d == b.d; }

// The calendar's date of a date value: the day of its floor.
Date calendar_date(double value) { return daycount_test::date_of_day(static_cast<std::int32_t>(std::floor(value))); }

// The day's number counted from 0001-01-01 as day 366, which the core's day
// ordinals claim to be.
std::int64_t ordinal(const Date& date) {
  using namespace std::chrono;
  return (sys_days{daycount_test::to_chrono(date)} - sys_days{year{1} / January / 1}).count() + 366;
}

// The days from `first` (included) to `second` (excluded) that lie in common
// and in leap years, counted one calendar year at a time.
struct YearKinds {
  std::int64_t common = 0;
  std::int64_t leap = 0;
};

YearKinds year_kinds(const Date& first, const Date& second) {
  YearKinds kinds;
  auto add = [&](std::int32_t year, std::int64_t days) {
    (daycount_test::chrono_is_leap(year) ? kinds.leap : kinds.common) += days;
  };
  const std::int64_t from = daycount_test::day_number_of(first);
  const std::int64_t to = daycount_test::day_number_of(second);
  if (first.y == second.y) {
    add(first.y, to - from);
    return kinds;
  }
  add(first.y, daycount_test::day_number_of({first.y + 1, 1, 1}) - from);
  for (std::int32_t year = first.y + 1; year < second.y; ++year)
    add(year, daycount_test::chrono_is_leap(year) ? 366 : 365);
  add(second.y, to - daycount_test::day_number_of({second.y, 1, 1}));
  return kinds;
}

// An end point of the age basis moved out of its leap year: a year on or
// back, 29 February becoming 28 February.
Date moved(const Date& date, std::int32_t years) {
  if (!daycount_test::chrono_is_leap(date.y)) return date;
  return {date.y + years, date.m, date.m == 2 && date.d == 29 ? 28 : date.d};
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Pairs of date values: the ends of the usable range, leap days, year ends,
// equal values and values within one day, then random pairs over the whole
// range, half of them close together (same or neighbouring years), some with
// fractions of a day.
std::vector<std::array<double, 2>> date_pairs() {
  const double first = daycount_test::FIRST_USABLE_DAY;
  const double last = daycount_test::LAST_USABLE_DAY;
  const auto at = [](std::int32_t y, std::int32_t m, std::int32_t d) {
    return static_cast<double>(daycount_test::day_number_of({y, m, d}));
  };
  std::vector<std::array<double, 2>> pairs = {
      {first, last},
      {last + 0.75, first},
      {at(2000, 2, 29), at(2004, 2, 29)},
      {at(2004, 2, 29), at(2000, 2, 28)},
      {at(1999, 12, 31), at(2000, 1, 1)},
      {at(2020, 12, 31), at(2021, 1, 1)},
      {at(2000, 3, 1), at(2000, 6, 1)},
      {at(1600, 2, 29), at(20000, 2, 29)},
      {at(2020, 5, 5), at(2020, 5, 5)},
      {at(2020, 7, 20) + 0.75, at(2020, 7, 20) + 0.25},
  };
  std::mt19937_64 generator(0xE7A1A1);
  std::uniform_int_distribution<std::int32_t> any_day(daycount_test::FIRST_USABLE_DAY, daycount_test::LAST_USABLE_DAY);
  std::uniform_int_distribution<std::int32_t> nearby(-800, 800);
  std::uniform_int_distribution<int> quarter(0, 3);
  for (int i = 0; i < 1500; ++i) {
    const std::int32_t day1 = any_day(generator);
    const std::int32_t day2 = i % 2 == 0 ? any_day(generator)
                                         : std::clamp(day1 + nearby(generator), daycount_test::FIRST_USABLE_DAY,
                                                      daycount_test::LAST_USABLE_DAY);
    pairs.push_back({day1 + 0.25 * (i % 5 == 0 ? quarter(generator) : 0), static_cast<double>(day2)});
  }
  return pairs;
}

// Every step whose facts carry a day count, checked for one call; returns the
// problems found, empty when none.
std::string check_day_counts(const json& working, bool yrdif, const std::string& basis) {
  std::string problems;
  auto expect = [&](bool good, const std::string& what) {
    if (!good) problems += what + "; ";
  };
  expect(working.at("agrees").get<bool>(), "the working disagrees with the module");

  // The host's calendar dates, and the whole days it took the values as.
  const json calendar = facts(working, "calendar");
  const Date start = date_in(calendar.at("start"));
  const Date end = date_in(calendar.at("end"));
  for (const char* name : {"start", "end"}) {
    const double value = calendar.at(name).at("value").get<double>();
    expect(same(date_in(calendar.at(name)), calendar_date(value)), std::string(name) + " date");
    expect(calendar.at(name).at("loaded").get<double>() == std::floor(value), std::string(name) + " loaded");
  }

  const bool actual = basis == "ACT/360" || basis == "ACT/365" || (!yrdif && basis == "ACT/ACT");
  const json days = facts(working, "actual_days");
  expect(days.is_object() == actual, "an actual count where none is due, or none where one is");
  if (days.is_object()) {
    expect(days.at("start_ordinal").get<std::int64_t>() == ordinal(start), "start ordinal " + to_string(start));
    expect(days.at("end_ordinal").get<std::int64_t>() == ordinal(end), "end ordinal " + to_string(end));
    expect(
        days.at("days").get<std::int64_t>() == daycount_test::day_number_of(end) - daycount_test::day_number_of(start),
        "actual days");
  }

  if (!yrdif || (basis != "ACT/ACT" && basis != "AGE")) return problems;
  Date first = start;
  Date second = end;
  if (basis == "AGE") {
    const json age = facts(working, "age_adjustment");
    first = moved(start, -1);
    second = moved(end, 1);
    expect(same(date_in(age.at("moved_start")), first), "moved start " + to_string(first));
    expect(same(date_in(age.at("moved_end")), second), "moved end " + to_string(second));
    expect(age.at("e").get<int>() == (same(first, start) ? 0 : 1) + (same(second, end) ? 0 : 1), "e");
  }
  // Equal date values make no split; any other pair does, from the earlier.
  const json split = facts(working, "split");
  const bool equal = calendar.at("start").at("value") == calendar.at("end").at("value");
  expect(split.is_object() != equal, "a split of equal values, or none of different ones");
  if (split.is_object()) {
    const YearKinds kinds = year_kinds(first, second);
    expect(split.at("common_days").get<std::int64_t>() == kinds.common, "common days " + std::to_string(kinds.common));
    expect(split.at("leap_days").get<std::int64_t>() == kinds.leap, "leap days " + std::to_string(kinds.leap));
    expect(split.at("total").get<std::int64_t>() == kinds.common + kinds.leap, "total");
    const double fraction = static_cast<double>(kinds.common) / 365.0 + static_cast<double>(kinds.leap) / 366.0;
    expect(bits(split.at("fraction").get<double>()) == bits(fraction), "fraction");
  }
  return problems;
}

TEST(ExplainFacts, DayCountsAgreeWithTheCalendarOverTheUsableRange) {
  const auto pelomane = refhost::bind_file(PELOMANE_PATH);
  const auto pelocrim = refhost::bind_file(PELOCRIM_PATH);
  struct Basis {
    bool yrdif;
    const char* text;  // nullptr: YRDIF of two arguments, the age basis
    std::string name;  // the basis it names
  };
  const Basis bases[] = {
      {true, "30/360", "30/360"},    {true, "ACT/360", "ACT/360"},  {true, "ACT/365", "ACT/365"},
      {true, "ACT/ACT", "ACT/ACT"},  {true, nullptr, "AGE"},        {false, "30/360", "30/360"},
      {false, "ACT/ACT", "ACT/ACT"}, {false, "ACT/360", "ACT/360"}, {false, "ACT/365", "ACT/365"},
  };
  int failures = 0;
  for (const auto& [date1, date2] : date_pairs()) {
    for (const Basis& basis : bases) {
      const auto text = basis.text != nullptr ? std::optional<std::string>(basis.text) : std::nullopt;
      const json working = working_of(basis.yrdif ? *pelomane : *pelocrim, request_for(date1, date2, text));
      const std::string problems = check_day_counts(working, basis.yrdif, basis.name);
      if (!problems.empty() && ++failures <= 5) {
        ADD_FAILURE() << (basis.yrdif ? "YRDIF " : "DATDIF ") << date1 << " " << date2 << " " << basis.name << ": "
                      << problems;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The keyword rules as the guide states them, in their order: KEY then NEXT
// after the first KEY, or KEY anywhere; rules 1, 2 and 8 read the text as given,
// the others the text folded to uppercase; rule 7 only where the age basis is.
struct Rule {
  std::string_view key;
  std::string_view next;
  bool folded;
};
constexpr Rule RULES[] = {{"30", "360", false}, {"360", "360", false}, {"ACT", "ACT", true}, {"ACT", "360", true},
                          {"ACT", "365", true}, {"ACTUAL", "", true},  {"AGE", "", true},    {"360", "", false}};

bool rule_matches(const Rule& rule, std::string_view text) {
  const std::size_t at = text.find(rule.key);
  if (at == std::string_view::npos) return false;
  return rule.next.empty() || text.substr(at + rule.key.size()).find(rule.next) != std::string_view::npos;
}

// A byte run as explain's JSON gives it back once read: each byte the
// character of that code, in UTF-8.
std::string as_read(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string uppercase(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// The basis the module's recogniser selects for the text, as an entry point
// takes it and with the reference host's uppercase step.
daycount::BasisCode module_basis(const std::string& text, bool accept_age) {
  frame::StringArgument argument{};
  argument.bytes = reinterpret_cast<const unsigned char*>(text.data());
  argument.length = static_cast<std::int32_t>(text.size());
  daycount::BasisBuffer buffer{};
  const std::int32_t n = daycount::take_basis_text(&argument, buffer);
  const auto fold = [](unsigned char* bytes, std::int32_t length) {
    for (std::int32_t i = 0; i < length; ++i) bytes[i] = refhost::Host::uppercase_table()[bytes[i]];
  };
  return daycount::recognise_taken_basis(buffer, n, accept_age, fold);
}

TEST(ExplainFacts, TheRulesShownDecideAsTheModulesRecogniser) {
  // Texts put together from keywords, pieces of them, other letters and
  // blanks, so that they hold several keywords in every order; both functions.
  const std::string_view pieces[] = {"30", "360", "365", "ACT", "ACTUAL", "AGE", "act",  "actual", "Age",
                                     "3",  "36",  "60",  "65",  "AC",     "CT",  "UAL",  "AG",     "GE",
                                     "a",  "/",   " ",   "  ",  "x",      "\t",  "\xFF", "ACT/",   "/360"};
  const auto pelomane = refhost::bind_file(PELOMANE_PATH);
  const auto pelocrim = refhost::bind_file(PELOCRIM_PATH);
  std::mt19937_64 generator(0xBA515);
  std::uniform_int_distribution<std::size_t> any_piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> piece_count(0, 8);
  int failures = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int count = piece_count(generator); count > 0; --count) text += pieces[any_piece(generator)];
    if (round % 50 == 0) text = std::string(250 + round % 10, 'x') + text;  // past the 256 bytes examined
    for (const bool yrdif : {true, false}) {
      const json working = working_of(yrdif ? *pelomane : *pelocrim, request_for(21564, 22116, text));
      const json basis = facts(working, "basis");
      std::string problems;
      auto expect = [&](bool good, const std::string& what) {
        if (!good) problems += what + "; ";
      };
      expect(working.at("agrees").get<bool>(), "the working disagrees with the module");
      std::string trimmed = text.substr(0, std::min<std::size_t>(text.size(), 256));
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      expect(basis.at("trimmed") == as_read(trimmed), "trimmed text");
      const std::string folded = uppercase(trimmed);

      // Each rule shown matches exactly when the rule read literally does, and
      // the first that matches decides.
      const json& shown = basis.at("rules");
      int deciding = 0;
      std::size_t tried = 0;
      for (int number = 1; number <= 8 && deciding == 0; ++number) {
        const Rule& rule = RULES[number - 1];
        const bool exists = yrdif || number != 7;
        const bool matches = exists && rule_matches(rule, rule.folded ? folded : trimmed);
        if (tried >= shown.size()) {
          expect(false, "rule " + std::to_string(number) + " not shown");
          break;
        }
        expect(shown[tried].at("rule") == number, "rule shown out of order");
        expect(shown[tried].at("matched").get<bool>() == matches, "rule " + std::to_string(number));
        ++tried;
        if (matches) deciding = number;
      }
      expect(tried == shown.size(), "rules shown after the deciding one");
      expect(basis.at("rule") == (deciding != 0 ? json(deciding) : json(nullptr)), "deciding rule");
      // The text is folded only when a rule after the first two has to look.
      const bool needs_fold = deciding == 0 || deciding > 2;
      expect(basis.at("folded") == (needs_fold ? json(as_read(folded)) : json(nullptr)), "folded text");
      // And the basis shown is the one the module's recogniser selects.
      const daycount::BasisCode selected = module_basis(text, yrdif);
      expect(basis.at("code") == (selected != daycount::BASIS_NONE ? json(static_cast<int>(selected)) : json(nullptr)),
             "basis code " + std::to_string(static_cast<int>(selected)));
      if (!problems.empty() && ++failures <= 5) {
        ADD_FAILURE() << (yrdif ? "YRDIF '" : "DATDIF '") << text << "': " << problems;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A host whose calendar runs at twice the pace: its day for a value is twice
// the floor. A module bound to it computes with those dates, and so must the
// working; one that took its dates anywhere else would disagree with it.
double doubled_load_date(double value) { return 2.0 * std::floor(value); }

// An uppercase table that also makes 'q' an 'A'.
const unsigned char* q_table() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> bytes{};
    std::memcpy(bytes.data(), refhost::Host::uppercase_table(), bytes.size());
    bytes['q'] = 'A';
    return bytes;
  }();
  return table.data();
}

TEST(ExplainFacts, DatesAndTextGoThroughTheHostTheModuleIsBoundTo) {
  test_support::BoundModule pelomane(PELOMANE_PATH);
  refhost::controls(pelomane.host).set_service<frame::host_load_date_service>(&doubled_load_date);
  refhost::controls(pelomane.host).set_uppercase_table(q_table());
  const double date1 = test_support::iso("2019-01-15");
  const double date2 = test_support::iso("2020-07-20");
  for (const char* basis : {"qct/qct", "QCT/360", "act/365", "30/360"}) {
    SCOPED_TRACE(basis);
    const json working = working_of(*pelomane.bound, request_for(date1, date2, std::string(basis)));
    EXPECT_TRUE(working.at("agrees").get<bool>());
    const json calendar = facts(working, "calendar");
    EXPECT_EQ(calendar.at("start").at("loaded"), 2 * date1);
    EXPECT_EQ(calendar.at("start").at("date"), "2078-01-29");
    EXPECT_EQ(calendar.at("end").at("date"), "2081-02-06");
    const std::string first_line = working.at("steps").at(0).at("lines").at(0).get<std::string>();
    EXPECT_NE(first_line.find("(2078-01-29)"), std::string::npos) << first_line;
  }
  EXPECT_EQ(facts(working_of(*pelomane.bound, request_for(date1, date2, std::string("qct/qct"))), "basis").at("basis"),
            "ACT/ACT");
}

}  // namespace

// The working agrees with the module when the two give the same bits and
// status: a positive zero is not a negative one, and a quiet NaN is not the
// missing value, however the numbers compare. The JSON document and the text
// say what agrees() says.
TEST(ExplainFacts, AgreementIsOfBitsNotOfValues) {
  const auto pelomane = refhost::bind_file(PELOMANE_PATH);
  refhost::Explanation working = refhost::explain_call(*pelomane, request_for(21564, 21564, std::string("ACT/ACT")));
  constexpr std::uint64_t POSITIVE_ZERO = 0;
  constexpr std::uint64_t NEGATIVE_ZERO = 0x8000000000000000ULL;
  constexpr std::uint64_t QUIET_NAN = 0x7FF8000000000000ULL;
  struct Case {
    std::uint64_t worked;
    std::uint64_t module;
    bool agrees;
  };
  const Case cases[] = {
      {POSITIVE_ZERO, NEGATIVE_ZERO, false},         {NEGATIVE_ZERO, POSITIVE_ZERO, false},
      {frame::MISSING_VALUE_BITS, QUIET_NAN, false}, {QUIET_NAN, frame::MISSING_VALUE_BITS, false},
      {POSITIVE_ZERO, POSITIVE_ZERO, true},          {frame::MISSING_VALUE_BITS, frame::MISSING_VALUE_BITS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(refhost::bits_text(c.worked) + " and " + refhost::bits_text(c.module));
    working.worked = {c.worked, frame::STATUS_OK};
    working.module_result = {c.module, frame::STATUS_OK};
    EXPECT_EQ(working.agrees(), c.agrees);
    EXPECT_EQ(json::parse(refhost::explanation_json(working)).at("agrees").get<bool>(), c.agrees);
    EXPECT_EQ(refhost::explanation_text(working).find("MISMATCH") == std::string::npos, c.agrees);
  }
  // The same bits with another status do not agree either.
  working.worked = {POSITIVE_ZERO, frame::STATUS_OK};
  working.module_result = {POSITIVE_ZERO, frame::STATUS_INVALID_ARGUMENT};
  EXPECT_FALSE(working.agrees());
}

// A host whose calendar puts every date 40000 years on, beyond the years a
// timeline is drawn for: the working is still worked out with its dates, and
// the picture gives the counts without a timeline.
std::int64_t far_date_parts(double* year, double* month, double* day, double loaded) {
  const std::int64_t status = refhost::date_parts_service(year, month, day, loaded);
  *year += 40000;
  return status;
}

TEST(ExplainFacts, APictureOfDatesBeyondTheCalendarsYearsHasNoTimeline) {
  test_support::BoundModule pelomane(PELOMANE_PATH);
  refhost::controls(pelomane.host).set_service<frame::host_date_parts_service>(&far_date_parts);
  const refhost::Explanation working = refhost::explain_call(
      *pelomane.bound, request_for(test_support::iso("2019-01-15"), test_support::iso("2020-07-20"), "ACT/365"));
  EXPECT_TRUE(working.agrees());
  EXPECT_EQ(working.find<refhost::CalendarStep>()->start.date, (refhost::CivilDate{42019, 1, 15}));
  const std::string picture = refhost::explanation_svg(working);
  EXPECT_NE(picture.find(">no timeline: the host's calendar dates lie beyond the years it is drawn for</text>"),
            std::string::npos)
      << picture;
  EXPECT_NE(picture.find(">result: 552 / 365 = 1.5123287671232877</text>"), std::string::npos) << picture;
}
