// The DuckDB extension's evaluation of a vector (sql/duckdb/column_evaluation.h)
// against the modules' calls, on many threads at once, by the column
// evaluation and through the modules: every evaluated row
// gives the bits and the missingness of BoundFunction's call, rows not
// evaluated are left as they were, and runs of one basis text, texts equal
// but apart in memory, and changes of text from row to row all give each
// row its own basis. Built under the sanitizers too, where DuckDB's library
// cannot be watched.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "column_evaluation.h"
#include "refhost/functions.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> BASES = {"30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", "act/360", "XYZ", ""};

struct Rows {
  std::vector<double> date1, date2;
  std::vector<std::uint64_t> bits1, bits2;  // as the vector holds them
  std::vector<std::string> texts;           // each row's own copy, as DuckDB flattens a constant
  std::vector<std::string_view> basis;
  std::vector<char> evaluate;
};

// Runs of one text, now and then another; or, `constant`, one text
// throughout, as DuckDB hands a constant of the query.
Rows random_rows(std::mt19937_64& random, std::size_t count, bool constant) {
  Rows rows;
  std::uniform_real_distribution<double> days(-140000.0, 6600000.0);
  std::size_t text = random() % BASES.size();
  rows.texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows.date1.push_back(random() % 3 == 0 ? days(random) : std::floor(days(random)));
    rows.date2.push_back(random() % 4 == 0 ? rows.date1.back() : std::floor(days(random)));
    if (!constant && random() % 16 == 0) text = random() % BASES.size();
    rows.texts.push_back(BASES[text]);
    rows.evaluate.push_back(random() % 10 != 0);
  }
  for (const std::string& t : rows.texts) rows.basis.push_back(t);
  for (std::size_t i = 0; i < count; ++i) {
    rows.bits1.push_back(std::bit_cast<std::uint64_t>(rows.date1[i]));
    rows.bits2.push_back(std::bit_cast<std::uint64_t>(rows.date2[i]));
  }
  return rows;
}

TEST(DuckDBEvaluation, EveryRowIsTheModulesCallOnManyThreadsAtOnceByEitherEvaluation) {
  using pelosql::duckdb::Evaluation;
  const refhost::BoundFunctions functions(MODULE_DIR);
  const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  std::vector<std::string> failures(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937_64 random(1000 + t);
      for (int round = 0; round < 40 && failures[t].empty(); ++round) {
        const bool constant = round % 2 == 1;
        const Rows rows = random_rows(random, 2048, constant);
        for (const refhost::BoundFunction& function : functions.all()) {
          for (const auto& [evaluation, with_basis] :
               {std::pair{Evaluation::column, true}, std::pair{Evaluation::column, false},
                std::pair{Evaluation::through_modules, true}, std::pair{Evaluation::through_modules, false}}) {
            std::vector<double> result(rows.date1.size(), -7.0);
            std::unique_ptr<bool[]> flags(new bool[rows.evaluate.size()]);
            std::copy(rows.evaluate.begin(), rows.evaluate.end(), flags.get());
            std::unique_ptr<bool[]> missing_flags(new bool[rows.evaluate.size()]);
            std::fill_n(missing_flags.get(), rows.evaluate.size(), false);
            const pelosql::duckdb::VectorRows vector{.count = rows.date1.size(),
                                                     .date1 = rows.bits1.data(),
                                                     .date2 = rows.bits2.data(),
                                                     .basis = with_basis ? rows.basis.data() : nullptr,
                                                     .evaluate = flags.get(),
                                                     .one_basis = constant && with_basis};
            pelosql::duckdb::evaluate_vector(function, evaluation, vector, result.data(), missing_flags.get());
            for (std::size_t i = 0; i < rows.date1.size(); ++i) {
              if (!rows.evaluate[i]) {
                if (std::bit_cast<std::uint64_t>(result[i]) != std::bit_cast<std::uint64_t>(-7.0)) {
                  failures[t] = "a row not evaluated was written";
                }
                continue;
              }
              const refhost::CallResult want =
                  function(rows.date1[i], rows.date2[i],
                           with_basis ? std::optional<std::string_view>(rows.texts[i]) : std::nullopt);
              if (std::bit_cast<std::uint64_t>(result[i]) != want.bits || missing_flags[i] != want.missing()) {
                failures[t] = std::string(function.row().name) +
                              (evaluation == Evaluation::column ? " by column" : " through the modules") + " row " +
                              std::to_string(i) + " basis '" + (with_basis ? rows.texts[i] : std::string("none")) + "'";
              }
            }
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
