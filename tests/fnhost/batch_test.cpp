// fnhost's batch evaluation, driven through the library on in-memory streams.

#include "batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

struct BatchRun {
  std::string output;
  std::string errors;
  fnhost::BatchSummary summary;
};

BatchRun run(const refhost::Module& module, const std::string& input, bool mark_errors = false) {
  BatchRun result;
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (input.empty()) in = std::fopen("/dev/null", "r");
  char* out_buffer = nullptr;
  std::size_t out_size = 0;
  char* err_buffer = nullptr;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  result.summary = fnhost::run_batch(module.function(), in, out, err, {.mark_errors = mark_errors, .progress = false});
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  result.output.assign(out_buffer, out_size);
  result.errors.assign(err_buffer, err_size);
  std::free(out_buffer);
  std::free(err_buffer);
  return result;
}

TEST(Batch, AppendsResultAndStatusToEveryRow) {
  const auto& yrdif = test_support::pelomane().module;
  const auto result = run(yrdif,
                          "2019-01-15,2020-07-20,ACT/360\n"
                          "2019-01-15,2020-07-20\r\n"
                          "21564,22116,\"act,act\"\n"
                          "2019-01-15,.,30/360\n"
                          "2019-01-15, 2020-07-20 ,ACT/366\n"
                          "2020-05-05,2020-05-05,AGE");
  EXPECT_EQ(result.output,
            "2019-01-15,2020-07-20,ACT/360,1.5333333333333334,0\n"
            "2019-01-15,2020-07-20,1.5095890410958903,0\n"
            "21564,22116,\"act,act\",1.510824163485291,0\n"
            "2019-01-15,.,30/360,.,120836\n"
            "2019-01-15, 2020-07-20 ,ACT/366,.,120836\n"
            "2020-05-05,2020-05-05,AGE,0,0\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.summary.rows, 6u);
  EXPECT_FALSE(result.summary.failed);
}

TEST(Batch, StopsAtAMalformedRowNamingItsLine) {
  const auto& datdif = test_support::pelocrim().module;
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"2019-01-15,2020-07-20,ACT\n2019-01-15,2020-07-20\n", "line 2: DATDIF takes 3 arguments, the row has 2"},
      {"2019-01-15\n", "line 1: expected date1,date2[,basis] but found 1 field"},
      {"1,2,3,4\n", "line 1: expected date1,date2[,basis] but found 4 fields"},
      {"1,2,ACT\n\n2\n", "line 3: expected"},
      {"1,,ACT\n", "line 1: date2: empty date"},
      {"2019-02-30,2020-07-20,ACT\n", "line 1: date1: '2019-02-30' is not a date"},
      {"1,x,ACT\n", "line 1: date2: 'x' is neither"},
      {"1,2,\"ACT\n", "line 1: unterminated quoted field"},
  };
  for (const auto& c : cases) {
    const auto result = run(datdif, c.input);
    EXPECT_TRUE(result.summary.failed) << c.input;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.input << " gave: " << result.errors;
  }
  // Rows before the bad one were written.
  EXPECT_EQ(run(datdif, cases[0].input).output, "2019-01-15,2020-07-20,ACT,.,120836\n");
}

TEST(Batch, MarksMalformedRowsAndGoesOnWhenAsked) {
  const auto& datdif = test_support::pelocrim().module;
  const auto result = run(datdif, "1,2\n2019-01-15,2020-07-20,ACT/ACT\nbad\n0,1,30/360\n", true);
  EXPECT_EQ(result.output,
            "1,2,.,error\n"
            "2019-01-15,2020-07-20,ACT/ACT,552,0\n"
            "bad,.,error\n"
            "0,1,30/360,1,0\n");
  EXPECT_EQ(result.summary.marked, 2u);
  EXPECT_EQ(result.summary.rows, 2u);
  EXPECT_FALSE(result.summary.failed);
  EXPECT_NE(result.errors.find("line 1:"), std::string::npos);
  EXPECT_NE(result.errors.find("line 3:"), std::string::npos);
}

TEST(Batch, AnOverlongLineStopsTheRunOrIsMarkedAndSkipped) {
  const auto& datdif = test_support::pelocrim().module;
  // One line just within the limit, one just over, one far over (longer than a
  // block of input), each followed by a good row.
  const std::string fits = "1,2," + std::string(fnhost::BATCH_MAX_LINE - 4, 'A');
  const std::string over = "1,2," + std::string(fnhost::BATCH_MAX_LINE - 3, 'A');
  const std::string far_over = "1,2," + std::string(5 * fnhost::BATCH_MAX_LINE, 'A');
  const std::string input = fits + "\n0,1,ACT/ACT\n" + over + "\r\n0,2,ACT/ACT\n" + far_over + "\n0,3,ACT/ACT";

  const auto stopped = run(datdif, input);
  EXPECT_TRUE(stopped.summary.failed);
  EXPECT_EQ(stopped.errors, "fnhost: batch: line 3: longer than 65536 bytes\n");
  EXPECT_EQ(stopped.output, fits + ",.,120836\n0,1,ACT/ACT,1,0\n");

  const auto marked = run(datdif, input, true);
  EXPECT_FALSE(marked.summary.failed);
  EXPECT_EQ(marked.summary.marked, 2u);
  EXPECT_EQ(marked.errors,
            "fnhost: batch: line 3: longer than 65536 bytes\n"
            "fnhost: batch: line 5: longer than 65536 bytes\n");
  EXPECT_EQ(marked.output, fits + ",.,120836\n0,1,ACT/ACT,1,0\n,.,error\n0,2,ACT/ACT,2,0\n,.,error\n0,3,ACT/ACT,3,0\n");
}

TEST(Batch, EmptyInputGivesNoRows) {
  const auto result = run(test_support::pelocrim().module, "");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.summary.rows, 0u);
  EXPECT_FALSE(result.summary.failed);
}

}  // namespace
