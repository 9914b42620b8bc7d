// The Python package's element loop, through the real module files, without
// Python: every element must carry exactly the bits of one call of the entry
// point laid out by the reference host, however the operands are strided or
// broadcast and however many threads share the work. (The conversion of
// datetime64 values has its own tests, datetime64_test.cpp.)
#include "array_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "refhost/calendar.h"
#include "refhost/call.h"
#include "refhost/functions.h"

namespace {

using pelo::DateUnit;

// The functions as the package binds them: every one of the table, from the
// module directory.
struct Modules {
  refhost::BoundFunctions functions{MODULE_DIR};
  const refhost::BoundFunction& yrdif = functions[refhost::YRDIF];
  const refhost::BoundFunction& datdif = functions[refhost::DATDIF];
};

Modules& modules() {
  static Modules bound;
  return bound;
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

double day_of(std::int32_t year, std::int32_t month, std::int32_t day) {
  return static_cast<double>(*refhost::day_number({year, month, day}));
}

const std::vector<std::string> TEXTS = {"30/360", "ACT/ACT", "act/360", "Actual", "ACT/365", "AGE", "  age  ",
                                        "",       "360",     "bogus",   "ACT",    "365",     "30"};

// The reference: one call per element, each laid out afresh.
refhost::CallResult one_call(frame::EntryPoint entry, double date1, double date2, const std::string* text) {
  if (text == nullptr) return refhost::Call(date1, date2).invoke(entry);
  return refhost::Call(date1, date2, *text).invoke(entry);
}

// Random day numbers over the usable range and a little beyond, with fractions,
// missing values and NaNs of other payloads.
std::vector<double> random_dates(std::mt19937_64& random, std::size_t count) {
  std::uniform_real_distribution<double> span(-140000.0, 6600000.0);
  std::uniform_int_distribution<int> kind(0, 19);
  std::vector<double> dates(count);
  for (double& date : dates) {
    switch (kind(random)) {
      case 0:
        date = std::bit_cast<double>(frame::MISSING_VALUE_BITS);
        break;
      case 1:
        date = std::numeric_limits<double>::quiet_NaN();
        break;
      case 2:
        date = std::floor(span(random) / 1000.0);  // near 1960
        break;
      default:
        date = span(random);
    }
  }
  return dates;
}

struct Arrays {
  std::vector<double> date1, date2;
  std::vector<std::int64_t> codes;
};

Arrays random_arrays(std::size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  Arrays arrays{random_dates(random, count), random_dates(random, count), std::vector<std::int64_t>(count)};
  std::uniform_int_distribution<std::int64_t> pick(0, static_cast<std::int64_t>(TEXTS.size()) - 1);
  for (auto& code : arrays.codes) code = pick(random);
  return arrays;
}

pelo::Evaluation one_dimensional(const refhost::BoundFunction& function, const Arrays& arrays,
                                 std::vector<double>& results, std::vector<std::int32_t>& statuses,
                                 bool with_basis = true) {
  const auto count = static_cast<std::ptrdiff_t>(arrays.date1.size());
  results.assign(arrays.date1.size(), 0.0);
  statuses.assign(arrays.date1.size(), -1);
  pelo::Evaluation evaluation;
  evaluation.function = &function;
  evaluation.shape = {count};
  evaluation.date1.data = reinterpret_cast<const unsigned char*>(arrays.date1.data());
  evaluation.date1.strides = {8};
  evaluation.date2.data = reinterpret_cast<const unsigned char*>(arrays.date2.data());
  evaluation.date2.strides = {8};
  if (with_basis) {
    evaluation.basis_codes.data = reinterpret_cast<const unsigned char*>(arrays.codes.data());
    evaluation.basis_codes.strides = {8};
    evaluation.texts.assign(TEXTS.begin(), TEXTS.end());
  }
  evaluation.results = results.data();
  evaluation.statuses = statuses.data();
  return evaluation;
}

// The date value as an argument: the host's missing value for any NaN.
double as_argument(double date) { return std::bit_cast<double>(pelo::date_value_bits(date)); }

// Through the column evaluation (the default) and through the modules.
TEST(ArrayLoop, EachElementIsOneCallOfTheEntryPoint) {
  const Arrays arrays = random_arrays(20000, 12);
  for (const bool through_modules : {false, true}) {
    for (const refhost::BoundFunction* module : {&modules().yrdif, &modules().datdif}) {
      std::vector<double> results;
      std::vector<std::int32_t> statuses;
      pelo::Evaluation evaluation = one_dimensional(*module, arrays, results, statuses);
      evaluation.through_modules = through_modules;
      pelo::evaluate(evaluation, 2);
      for (std::size_t i = 0; i < results.size(); ++i) {
        const auto text = static_cast<std::size_t>(arrays.codes[i]);
        const refhost::CallResult expected =
            one_call(module->entry(), as_argument(arrays.date1[i]), as_argument(arrays.date2[i]), &TEXTS[text]);
        ASSERT_EQ(bits(results[i]), expected.bits)
            << module->row().name << " row " << i << " basis " << TEXTS[text] << " through modules " << through_modules;
        ASSERT_EQ(statuses[i], expected.status) << module->row().name << " row " << i;
      }
    }
  }
}

TEST(ArrayLoop, YrdifWithoutTextsGetsTwoArguments) {
  const Arrays arrays = random_arrays(5000, 3);
  std::vector<double> results;
  std::vector<std::int32_t> statuses;
  pelo::evaluate(one_dimensional(modules().yrdif, arrays, results, statuses, false), 1);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const refhost::CallResult expected =
        one_call(modules().yrdif.entry(), as_argument(arrays.date1[i]), as_argument(arrays.date2[i]), nullptr);
    ASSERT_EQ(bits(results[i]), expected.bits) << "row " << i;
    ASSERT_EQ(statuses[i], expected.status) << "row " << i;
  }
}

// A call DATDIF does not take is not made: the host layer gives the missing
// value and status for every element.
TEST(ArrayLoop, DatdifWithoutTextsIsMissingThroughout) {
  const Arrays arrays = random_arrays(3000, 4);
  std::vector<double> results;
  std::vector<std::int32_t> statuses;
  EXPECT_EQ(pelo::evaluate(one_dimensional(modules().datdif, arrays, results, statuses, false), 2, 1000),
            pelo::Outcome::completed);
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(bits(results[i]), frame::MISSING_VALUE_BITS) << "row " << i;
    ASSERT_EQ(statuses[i], frame::STATUS_INVALID_ARGUMENT) << "row " << i;
  }
}

TEST(ArrayLoop, SameBitsForEveryThreadCount) {
  const Arrays arrays = random_arrays(3001, 5);
  std::vector<double> single;
  std::vector<std::int32_t> single_statuses;
  pelo::evaluate(one_dimensional(modules().yrdif, arrays, single, single_statuses), 1);
  for (unsigned threads : {2u, 3u, 7u, 64u}) {
    std::vector<double> results;
    std::vector<std::int32_t> statuses;
    pelo::evaluate(one_dimensional(modules().yrdif, arrays, results, statuses), threads, 1);
    for (std::size_t i = 0; i < results.size(); ++i) {
      ASSERT_EQ(bits(results[i]), bits(single[i])) << threads << " threads, row " << i;
      ASSERT_EQ(statuses[i], single_statuses[i]) << threads << " threads, row " << i;
    }
  }
}

// A 4 x 3 x 5 evaluation: date1 a 4 x 5 block walked backwards along its
// columns and broadcast over the middle dimension, date2 one row of 5
// datetime64[ns] values, and one basis code per middle index.
TEST(ArrayLoop, WalksStridedBroadcastAndDatetimeOperands) {
  std::vector<double> block(4 * 5);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = day_of(1999, 1, 1) + 97.25 * static_cast<double>(i);
  const std::int64_t ns_per_day = 86400LL * 1000 * 1000 * 1000;
  std::vector<std::int64_t> row = {0, 18262 * ns_per_day + 1, -ns_per_day / 2, 11016 * ns_per_day,
                                   std::numeric_limits<std::int64_t>::min()};
  std::vector<std::int64_t> codes = {0, 1, 5};

  pelo::Evaluation evaluation;
  evaluation.function = &modules().yrdif;
  evaluation.shape = {4, 3, 5};
  evaluation.date1.data = reinterpret_cast<const unsigned char*>(block.data() + 4);  // last column first
  evaluation.date1.strides = {5 * 8, 0, -8};
  evaluation.date2.data = reinterpret_cast<const unsigned char*>(row.data());
  evaluation.date2.unit = DateUnit::nanoseconds;
  evaluation.date2.strides = {0, 0, 8};
  evaluation.basis_codes.data = reinterpret_cast<const unsigned char*>(codes.data());
  evaluation.basis_codes.strides = {0, 8, 0};
  evaluation.texts.assign(TEXTS.begin(), TEXTS.end());
  std::vector<double> results(60);
  std::vector<std::int32_t> statuses(60);
  evaluation.results = results.data();
  evaluation.statuses = statuses.data();
  pelo::evaluate(evaluation, 3, 1);

  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 5; ++k) {
        const double first = block[i * 5 + (4 - k)];
        const double second = pelo::date_value_of(row[k], DateUnit::nanoseconds);
        const auto text = static_cast<std::size_t>(codes[j]);
        const refhost::CallResult expected = one_call(evaluation.function->entry(), first, second, &TEXTS[text]);
        const std::size_t at = (i * 3 + j) * 5 + k;
        EXPECT_EQ(bits(results[at]), expected.bits) << i << "," << j << "," << k;
        EXPECT_EQ(statuses[at], expected.status) << i << "," << j << "," << k;
      }
    }
  }
}

// A column of day numbers against a row of datetime64[s] values and a row of
// codes: operands broadcast in both dimensions, walked by many threads in runs
// that begin and end inside rows.
TEST(ArrayLoop, BroadcastOperandsWithRunsStartingInsideRows) {
  const std::size_t rows = 37, columns = 1001;
  std::mt19937_64 random(21);
  const std::vector<double> column = random_dates(random, rows);
  std::vector<std::int64_t> row(columns);
  std::uniform_int_distribution<std::int64_t> seconds(-400LL * 365 * 86400, 8000LL * 365 * 86400);
  for (auto& value : row) value = seconds(random);
  std::vector<std::int64_t> codes(columns);
  for (std::size_t k = 0; k < columns; ++k) codes[k] = static_cast<std::int64_t>(k % TEXTS.size());

  pelo::Evaluation evaluation;
  evaluation.function = &modules().datdif;
  evaluation.shape = {static_cast<std::ptrdiff_t>(rows), static_cast<std::ptrdiff_t>(columns)};
  evaluation.date1.data = reinterpret_cast<const unsigned char*>(column.data());
  evaluation.date1.strides = {8, 0};
  evaluation.date2.data = reinterpret_cast<const unsigned char*>(row.data());
  evaluation.date2.unit = DateUnit::seconds;
  evaluation.date2.strides = {0, 8};
  evaluation.basis_codes.data = reinterpret_cast<const unsigned char*>(codes.data());
  evaluation.basis_codes.strides = {0, 8};
  evaluation.texts.assign(TEXTS.begin(), TEXTS.end());
  std::vector<double> results(rows * columns);
  evaluation.results = results.data();
  for (unsigned threads : {1u, 2u, 5u}) {
    std::fill(results.begin(), results.end(), 0.0);
    EXPECT_EQ(pelo::evaluate(evaluation, threads, 1000), pelo::Outcome::completed);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t k = 0; k < columns; ++k) {
        const double second = pelo::date_value_of(row[k], DateUnit::seconds);
        const refhost::CallResult expected = one_call(evaluation.function->entry(), as_argument(column[i]), second,
                                                      &TEXTS[static_cast<std::size_t>(codes[k])]);
        ASSERT_EQ(bits(results[i * columns + k]), expected.bits) << threads << " threads, " << i << "," << k;
      }
    }
  }
}

// Results written through byte strides: every other element of a buffer,
// backwards, and the transpose of a C-ordered block; the elements between
// stay as they were.
TEST(ArrayLoop, WritesResultsThroughStrides) {
  const Arrays arrays = random_arrays(600, 8);
  std::vector<double> expected;
  std::vector<std::int32_t> expected_statuses;
  pelo::evaluate(one_dimensional(modules().yrdif, arrays, expected, expected_statuses), 1);
  constexpr double UNTOUCHED = -12345.5;

  struct Layout {
    const char* name;
    std::vector<std::ptrdiff_t> shape;
    std::ptrdiff_t first;  // index of the first result in the buffer
    std::vector<std::ptrdiff_t> strides;
    // the buffer index of element k of the 600 (C order of the shape)
    std::size_t (*place)(std::size_t k);
  };
  const Layout layouts[] = {
      {"every other", {600}, 0, {16}, [](std::size_t k) { return 2 * k; }},
      {"backwards", {600}, 1199, {-16}, [](std::size_t k) { return 1199 - 2 * k; }},
      // 20 x 30 results into a 30 x 20 C-ordered buffer: column-major.
      {"transposed", {20, 30}, 0, {8, 160}, [](std::size_t k) { return (k % 30) * 20 + k / 30; }},
  };
  for (const Layout& layout : layouts) {
    for (unsigned threads : {1u, 3u}) {
      std::vector<double> buffer(1200, UNTOUCHED);
      std::vector<double> ignored;
      std::vector<std::int32_t> statuses;
      pelo::Evaluation evaluation = one_dimensional(modules().yrdif, arrays, ignored, statuses);
      if (layout.shape.size() == 2) {
        evaluation.shape = layout.shape;
        evaluation.date1.strides = {240, 8};
        evaluation.date2.strides = {240, 8};
        evaluation.basis_codes.strides = {240, 8};
      }
      evaluation.results = buffer.data() + layout.first;
      evaluation.result_strides = layout.strides;
      pelo::evaluate(evaluation, threads, 1);
      std::vector<bool> written(buffer.size(), false);
      for (std::size_t k = 0; k < 600; ++k) {
        ASSERT_EQ(bits(buffer[layout.place(k)]), bits(expected[k])) << layout.name << " element " << k;
        ASSERT_EQ(statuses[k], expected_statuses[k]) << layout.name << " element " << k;
        written[layout.place(k)] = true;
      }
      for (std::size_t b = 0; b < buffer.size(); ++b) {
        if (!written[b]) {
          ASSERT_EQ(buffer[b], UNTOUCHED) << layout.name << " buffer index " << b;
        }
      }
    }
  }
}

TEST(ArrayLoop, DistinctElementsOfStrides) {
  struct Case {
    std::vector<std::ptrdiff_t> shape, strides;
    bool distinct;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{5}, {8}, true},
      {{5}, {-8}, true},
      {{5}, {0}, false},
      {{1}, {0}, true},           // one element: its stride is never taken
      {{3, 0}, {0, 0}, true},     // no element at all
      {{5}, {4}, false},          // doubles 4 bytes apart
      {{4, 6}, {48, 8}, true},    // C order
      {{4, 6}, {8, 32}, true},    // Fortran order
      {{4, 6}, {40, 8}, false},   // rows overlap by one element
      {{2, 3}, {24, 16}, false},  // the second row's start is in the first's reach
      {{2, 3}, {48, 16}, true},   // every other element of a 2 x 6 block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pelo::distinct_elements(c.shape, c.strides, 8), c.distinct)
        << "shape of " << c.shape.size() << " dimensions, first stride " << (c.strides.empty() ? 0 : c.strides.front());
  }
  // An evaluation refuses results that overlap before evaluating anything.
  const Arrays arrays = random_arrays(10, 2);
  std::vector<double> results;
  std::vector<std::int32_t> statuses;
  pelo::Evaluation evaluation = one_dimensional(modules().yrdif, arrays, results, statuses);
  evaluation.result_strides = {0};
  EXPECT_THROW(pelo::evaluate(evaluation, 1), pelo::EvaluationError);
  EXPECT_EQ(statuses[0], -1);
}

// The interruption is asked on the calling thread only; once it says stop,
// every thread stops: the results not yet written are left as they were, and
// every one written is the element's own. Alone, the calling thread is sure to
// be asked before it is done; beside other threads it may find them done first.
TEST(ArrayLoop, StopsWhenTheCallerAsks) {
  const Arrays arrays = random_arrays(400000, 17);
  struct Asked {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> times{0};
    std::atomic<bool> other_thread{false};
    int stop_at = 0;  // the answer turns to yes at this question; 0: never
  };
  auto requested = [](void* context) {
    auto* asked = static_cast<Asked*>(context);
    if (std::this_thread::get_id() != asked->caller) asked->other_thread = true;
    const int time = ++asked->times;
    return asked->stop_at != 0 && time >= asked->stop_at;
  };
  constexpr double UNTOUCHED = -12345.5;

  for (const unsigned threads : {1u, 3u}) {
    for (const int stop_at : {0, 1, 3}) {
      Asked asked;
      asked.stop_at = stop_at;
      pelo::Interruption interruption;
      interruption.requested = requested;
      interruption.context = &asked;
      interruption.interval = std::chrono::milliseconds(0);
      std::vector<double> results;
      std::vector<std::int32_t> statuses;
      pelo::Evaluation evaluation = one_dimensional(modules().yrdif, arrays, results, statuses);
      std::fill(results.begin(), results.end(), UNTOUCHED);
      const pelo::Outcome outcome = pelo::evaluate(evaluation, threads, 1000, interruption);
      const std::string label = std::to_string(threads) + " threads, stop at " + std::to_string(stop_at);
      EXPECT_FALSE(asked.other_thread) << label;
      std::size_t untouched = 0;
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i] == UNTOUCHED) {
          ++untouched;
          continue;
        }
        const auto text = static_cast<std::size_t>(arrays.codes[i]);
        const refhost::CallResult expected = one_call(evaluation.function->entry(), as_argument(arrays.date1[i]),
                                                      as_argument(arrays.date2[i]), &TEXTS[text]);
        ASSERT_EQ(bits(results[i]), expected.bits) << label << ", row " << i;
      }
      EXPECT_EQ(outcome == pelo::Outcome::interrupted, untouched > 0) << label;
      if (stop_at == 0) {
        EXPECT_EQ(outcome, pelo::Outcome::completed) << label;
      }
      if (stop_at != 0 && threads == 1) {
        EXPECT_EQ(outcome, pelo::Outcome::interrupted) << label;
        EXPECT_EQ(asked.times, stop_at) << label;
      }
    }
  }
}

TEST(ArrayLoop, ScalarAndEmptyShapes) {
  const double first = day_of(2019, 1, 15);
  const double second = day_of(2020, 7, 20);
  const std::int64_t code = 0;
  pelo::Evaluation evaluation;
  evaluation.function = &modules().datdif;
  evaluation.date1.data = reinterpret_cast<const unsigned char*>(&first);
  evaluation.date2.data = reinterpret_cast<const unsigned char*>(&second);
  evaluation.basis_codes.data = reinterpret_cast<const unsigned char*>(&code);
  evaluation.texts = {"30/360"};
  double result = 0;
  evaluation.results = &result;
  pelo::evaluate(evaluation, 4);
  EXPECT_EQ(result, 545.0);
  result = 0;
  evaluation.result_strides = {};  // a 0-d result has no strides
  EXPECT_EQ(pelo::evaluate(evaluation, 1), pelo::Outcome::completed);
  EXPECT_EQ(result, 545.0);
  // A text of no bytes at all is the empty text, which names no basis.
  evaluation.texts = {std::string_view{}};
  const std::string empty;
  pelo::evaluate(evaluation, 1);
  EXPECT_EQ(bits(result), one_call(evaluation.function->entry(), first, second, &empty).bits);
  EXPECT_EQ(bits(result), frame::MISSING_VALUE_BITS);
  evaluation.texts = {"30/360"};

  evaluation.shape = {3, 0};
  evaluation.date1.strides = evaluation.date2.strides = evaluation.basis_codes.strides = {0, 0};
  evaluation.results = nullptr;
  EXPECT_THROW(pelo::evaluate(evaluation, 1), pelo::EvaluationError);  // no result array, even for no elements
  evaluation.results = &result;
  result = 7;
  pelo::evaluate(evaluation, 1);
  EXPECT_EQ(result, 7.0);
}

TEST(ArrayLoop, RefusesInconsistentDescriptions) {
  const Arrays arrays = random_arrays(10, 1);
  std::vector<double> results;
  std::vector<std::int32_t> statuses;
  pelo::Evaluation evaluation = one_dimensional(modules().yrdif, arrays, results, statuses);

  pelo::Evaluation wrong = evaluation;
  wrong.date2.strides = {8, 8};
  EXPECT_THROW(pelo::evaluate(wrong, 1), pelo::EvaluationError);
  wrong = evaluation;
  wrong.function = nullptr;
  EXPECT_THROW(pelo::evaluate(wrong, 1), pelo::EvaluationError);
  wrong = evaluation;
  wrong.date1.unit = static_cast<DateUnit>(99);
  EXPECT_THROW(pelo::evaluate(wrong, 1), pelo::EvaluationError);

  // A code that indexes no text: the error comes after the loop, and that
  // element holds the missing value and status.
  Arrays bad = arrays;
  bad.codes[4] = static_cast<std::int64_t>(TEXTS.size());
  evaluation = one_dimensional(modules().yrdif, bad, results, statuses);
  EXPECT_THROW(pelo::evaluate(evaluation, 1), pelo::EvaluationError);
  EXPECT_EQ(bits(results[4]), frame::MISSING_VALUE_BITS);
  EXPECT_EQ(statuses[4], frame::STATUS_INVALID_ARGUMENT);
}

}  // namespace
