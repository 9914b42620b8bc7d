// The column evaluation against the modules: every element's bits and status
// equal to the module's call through the reference host, and the one shortcut
// it takes proven on every day of the usable range.

#include "refhost/column.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "daycount/argument_checks.h"
#include "daycount/day_counts.h"
#include "daycount/evaluation.h"
#include "refhost/calendar_breakdown.h"
#include "refhost/functions.h"
#include "support/basis_texts.h"
#include "support/column_cases.h"
#include "support/test_support.h"

namespace {

using test_support::bits;

const refhost::BoundFunctions& functions() {
  static const refhost::BoundFunctions bound(MODULE_DIR);
  return bound;
}

// Every basis of the tests for a function: each text, and the call without one.
std::vector<std::optional<std::string>> bases() {
  std::vector<std::optional<std::string>> all = {std::nullopt};
  for (const auto& c : test_support::BASIS_TEXT_CASES) all.emplace_back(std::string(c.text));
  all.emplace_back(std::string(300, ' ') + "ACT/360");  // a keyword past the 256 bytes looked at
  all.emplace_back("ACT/360" + std::string(300, ' '));  // blanks past them
  return all;
}

TEST(ColumnEvaluation, RecognisesEveryBasisTextAsTheModulesDo) {
  for (const auto& c : test_support::BASIS_TEXT_CASES) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(refhost::ColumnCall(refhost::YRDIF, true).recognise(c.text).code(), c.yrdif);
    EXPECT_EQ(refhost::ColumnCall(refhost::DATDIF, true).recognise(c.text).code(), c.datdif);
    EXPECT_EQ(refhost::ColumnCall(refhost::YRDIF, true).recognise(c.text).names_basis(), c.yrdif != 0);
  }
  EXPECT_FALSE(refhost::ColumnBasis().names_basis());
}

// Each element of the column, one at a time and as a block (results apart by
// a stride, statuses beside them, and results side by side without them), at
// every width of lanes the processor has, against the module's call of the
// same element through BlockCall. The blocks start at the first element and
// at the second, so that each element meets the lanes in another position.
void expect_module_bits(const refhost::BoundFunction& function, const std::optional<std::string>& basis,
                        const std::vector<std::uint64_t>& first, const std::vector<std::uint64_t>& second) {
  using refhost::column_detail::Lanes;
  refhost::BlockCall module(function, basis.has_value());
  refhost::ColumnCall column(function, basis.has_value());
  if (basis) {
    module.set_basis(*basis);
    column.set_basis(*basis);
  }
  const std::size_t n = first.size();
  std::vector<refhost::CallResult> expected(n);
  for (std::size_t i = 0; i < n; ++i) expected[i] = module.evaluate_bits(first[i], second[i]);
  int failures = 0;
  const auto check = [&](std::size_t i, std::uint64_t got, std::int32_t status, const char* how) {
    if ((got != expected[i].bits || status != expected[i].status) && ++failures <= 10) {
      ADD_FAILURE() << function.row().name << "(" << std::hexfloat << std::bit_cast<double>(first[i]) << ", "
                    << std::bit_cast<double>(second[i]) << ", " << (basis ? "\"" + *basis + "\"" : "-") << ") " << how
                    << ": module " << std::hex << expected[i].bits << " status " << std::dec << expected[i].status
                    << ", column " << std::hex << got << " status " << std::dec << status;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const refhost::CallResult one = column.evaluate_bits(first[i], second[i]);
    check(i, one.bits, one.status, "one at a time");
  }
  constexpr std::ptrdiff_t STEP = 3;  // results three doubles apart
  for (const Lanes lanes : {Lanes::one, Lanes::two, Lanes::four}) {
    if (static_cast<int>(lanes) > static_cast<int>(refhost::column_detail::widest_lanes())) continue;
    const std::string width = std::to_string(static_cast<int>(lanes)) + " lanes";
    for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
      const std::size_t count = n - start;
      std::vector<std::uint64_t> results(count * STEP, 0);
      std::vector<std::int32_t> statuses(count, -1);
      refhost::column_detail::evaluate_block(column, lanes, first.data() + start, second.data() + start, count,
                                             results.data(), STEP * 8, statuses.data());
      std::vector<std::uint64_t> side_by_side(count, 0);
      refhost::column_detail::evaluate_block(column, lanes, first.data() + start, second.data() + start, count,
                                             side_by_side.data(), 8, nullptr);
      for (std::size_t i = 0; i < count; ++i) {
        check(start + i, results[i * STEP], statuses[i], (width + ", apart").c_str());
        check(start + i, side_by_side[i], expected[start + i].status, (width + ", side by side").c_str());
      }
    }
  }
  // The widest, as every host evaluates.
  std::vector<std::uint64_t> results(n, 0);
  std::vector<std::int32_t> statuses(n, -1);
  column.evaluate_block(first.data(), second.data(), n, results.data(), 8, statuses.data());
  for (std::size_t i = 0; i < n; ++i) check(i, results[i], statuses[i], "evaluate_block");
}

TEST(ColumnEvaluation, EveryElementIsTheModulesCallBitForBit) {
  const test_support::ColumnCases cases = test_support::column_cases(/*random_pairs=*/20000, /*seed=*/20270103);
  for (const refhost::FunctionRow& row : refhost::FUNCTIONS) {
    for (const std::optional<std::string>& basis : bases()) {
      SCOPED_TRACE(std::string(row.name) + " " + (basis ? *basis : std::string("(two arguments)")));
      expect_module_bits(functions()[row], basis, cases.first, cases.second);
    }
  }
}

TEST(ColumnEvaluation, ABasisRecognisedOnceServesAnyElement) {
  // Bases set element by element, from texts recognised once each, as a host
  // with a column of texts sets them.
  const refhost::BoundFunction& yrdif = functions()[refhost::YRDIF];
  refhost::ColumnCall column(yrdif, true);
  refhost::BlockCall module(yrdif, true);
  const std::string texts[] = {"ACT/360", "act/act", "AGE", "30/360", "ACT/365", "bad"};
  std::vector<refhost::ColumnBasis> recognised;
  for (const std::string& text : texts) recognised.push_back(column.recognise(text));
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t k = random() % std::size(texts);
    const double a = static_cast<double>(static_cast<std::int64_t>(random() % 200000)) - 50000.0 + 0.5 * (i & 1);
    const double b = static_cast<double>(static_cast<std::int64_t>(random() % 200000)) - 50000.0;
    column.set_basis(recognised[k]);
    module.set_basis(texts[k]);
    ASSERT_EQ(column(a, b).bits, module(a, b).bits) << texts[k] << " " << a << " " << b;
    ASSERT_EQ(column(a, b).status, module(a, b).status);
  }
  // Without a basis argument the basis set is ignored, as the module ignores a text.
  refhost::ColumnCall age(yrdif, false);
  age.set_basis(recognised[0]);
  EXPECT_EQ(age.basis(), refhost::ColumnBasis());
  EXPECT_EQ(age(0.0, 400.0).bits, refhost::BlockCall(yrdif, false)(0.0, 400.0).bits);
}

// The modules of this build are the ones whose bits the column evaluation
// gives; a module stamped with another commit is not.
TEST(ColumnEvaluation, KnowsTheModulesBuiltFromItsCommit) {
  for (const refhost::FunctionRow& row : refhost::FUNCTIONS) {
    const refhost::BoundFile& file = functions()[row].file();
    EXPECT_TRUE(refhost::built_from_commit(file, PELO_BUILD_COMMIT)) << row.name;
    EXPECT_FALSE(refhost::built_from_commit(file, "00000000000000000000")) << row.name;
    EXPECT_FALSE(refhost::built_from_commit(file, std::string(PELO_BUILD_COMMIT).substr(0, 8))) << row.name;
  }
}

// The shortcut of the column evaluation: on the reference calendar the count
// of actual days between the breakdowns of two usable date values is the
// difference of their floors. The core counts day_ordinal(b) - day_ordinal(a);
// so it holds exactly when day_ordinal of the breakdown of day n is n plus one
// constant on every day n of the usable range, which this walks.
TEST(ColumnEvaluation, ActualDaysAreTheDifferenceOfFloorsOnEveryUsableDay) {
  const auto first = static_cast<std::int32_t>(daycount::DATE_MIN);
  const auto limit = static_cast<std::int32_t>(daycount::DATE_LIMIT);
  const refhost::CivilDate start = refhost::civil_date_unchecked(first);
  const std::int32_t offset = daycount::day_ordinal(start.year, start.month, start.day) - first;
  std::int64_t failures = 0;
  for (std::int32_t n = first; n < limit; ++n) {
    const refhost::CivilDate date = refhost::civil_date_unchecked(n);
    if (daycount::day_ordinal(date.year, date.month, date.day) - n != offset && ++failures <= 10) {
      ADD_FAILURE() << "day " << n;
    }
    // The split's day total is the actual-day count for every later date of the
    // range: the years are positive (split_total_is_actual_days).
    if (date.year < 0 && ++failures <= 10) ADD_FAILURE() << "year " << date.year << " on day " << n;
  }
  EXPECT_EQ(failures, 0);
  // And it fails where the calendar reaches year 0 and before: there the
  // ordinal's truncated quotients miscount, which is why the shortcut is this
  // calendar's only.
  const auto year0 = static_cast<std::int32_t>(refhost::civil_day_number(0, 3, 1));
  const refhost::CivilDate before = refhost::civil_date_unchecked(year0 - 1);
  const refhost::CivilDate after = refhost::civil_date_unchecked(year0);
  EXPECT_NE(daycount::actual_days(before.year, before.month, before.day, after.year, after.month, after.day), 1);
}

// YRDIF's actual/actual route: the split of the span between two usable days
// into days of leap and common years, from leap_days_before, is the core's
// split of their breakdowns. From the first usable day to every usable day,
// within each year, and on random pairs; and the flag is the core's leap rule.
TEST(ColumnEvaluation, LeapDaysBeforeGiveTheCoresSplitOnEveryUsableDay) {
  using refhost::column_detail::leap_days_before_day;
  const auto first = static_cast<std::int32_t>(daycount::DATE_MIN);
  const auto limit = static_cast<std::int32_t>(daycount::DATE_LIMIT);
  std::int64_t failures = 0;
  const auto check = [&](std::int32_t a, std::int32_t b) {
    const refhost::CivilDate x = refhost::civil_date_unchecked(a);
    const refhost::CivilDate y = refhost::civil_date_unchecked(b);
    std::int32_t total = 0;
    double fraction = 0.0;
    daycount::SplitDays days{};
    daycount::split_actual_days({x.year, x.month, x.day}, {y.year, y.month, y.day}, &total, &fraction, &days);
    const std::int32_t leap = leap_days_before_day(b) - leap_days_before_day(a);
    if ((days.leap != leap || days.common != b - a - leap) && ++failures <= 10) {
      ADD_FAILURE() << "days " << a << " to " << b << ": core " << days.common << " common, " << days.leap
                    << " leap; from the day numbers " << b - a - leap << ", " << leap;
    }
  };
  for (std::int32_t n = first + 1; n < limit; ++n) {
    check(first, n);
    check(n - 1, n);
  }
  std::mt19937_64 random(20270103);
  for (int i = 0; i < 2'000'000; ++i) {
    const auto a = static_cast<std::int32_t>(first + static_cast<std::int64_t>(random() % (limit - first)));
    const auto b = static_cast<std::int32_t>(first + static_cast<std::int64_t>(random() % (limit - first)));
    if (a < b) check(a, b);
    if (b < a) check(b, a);
  }
  EXPECT_EQ(failures, 0);
  for (std::int32_t year = -40000; year <= 40000; ++year) {
    ASSERT_EQ(refhost::column_detail::leap_year_flag_of(year), daycount::is_leap_year(year)) << year;
  }
}

// YRDIF's age route: where the core moves a start and an end on each usable
// day out of its leap year, as day numbers of the calendar and days before in
// leap years, is where the route puts them.
TEST(ColumnEvaluation, AgeMovesEveryUsableDayWhereTheCoreMovesIt) {
  using refhost::column_detail::leap_days_before_day;
  const auto first = static_cast<std::int32_t>(daycount::DATE_MIN);
  const auto limit = static_cast<std::int32_t>(daycount::DATE_LIMIT);
  std::int64_t failures = 0;
  for (std::int32_t n = first; n < limit; ++n) {
    const refhost::CivilDate date = refhost::civil_date_unchecked(n);
    daycount::CalendarDate start{date.year, date.month, date.day};
    daycount::CalendarDate end = start;
    static_cast<void>(daycount::move_out_of_leap_years(start, end));
    const auto start_day = static_cast<std::int32_t>(refhost::civil_day_number(start.year, start.month, start.day));
    const auto end_day = static_cast<std::int32_t>(refhost::civil_day_number(end.year, end.month, end.day));
    const std::array<std::int32_t, 4> expected = {start_day, leap_days_before_day(start_day), end_day,
                                                  leap_days_before_day(end_day)};
    if (refhost::column_detail::age_moved_day(n) != expected && ++failures <= 10) {
      ADD_FAILURE() << "day " << n << " (" << date.year << "-" << date.month << "-" << date.day << ")";
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
