// fnhost's batch evaluation, driven through the library on in-memory streams.

#include "batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "refhost/call.h"
#include "support/basis_texts.h"
#include "support/column_cases.h"
#include "support/test_support.h"
#include "text_arguments.h"

namespace {

struct BatchRun {
  std::string output;
  std::string errors;
  fnhost::BatchSummary summary;
};

BatchRun run(const refhost::Module& module, const std::string& input, bool mark_errors = false, unsigned jobs = 1,
             bool through_modules = false) {
  BatchRun result;
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (input.empty()) in = std::fopen("/dev/null", "r");
  char* out_buffer = nullptr;
  std::size_t out_size = 0;
  char* err_buffer = nullptr;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  result.summary = fnhost::run_batch(
      module.function(), in, out, err,
      {.mark_errors = mark_errors, .progress = false, .jobs = jobs, .through_modules = through_modules});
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
  // The two dates are 552 days apart, so ACT/360 gives 552 / 360 = 1.5333333333333334. act,act
  // splits the span at the new year: 351 / 365 + 201 / 366 = 1.510824163485291. The row without a
  // basis gives 1 + 186 / 365. 21564 and 22116 are the same two dates as day numbers. The dot and
  // the basis ACT/366 do not make a row malformed: it gets the missing value and the function's
  // status.
  const auto result = run(yrdif,
                          "2019-01-15,2020-07-20,ACT/360\n"
                          "2019-01-15,2020-07-20\r\n"
                          "21564,22116,\"act,act\"\n"
                          "2019-01-15,.,30/360\n"
                          "2019-01-15, 2020-07-20 ,ACT/366\n"
                          "2020-05-05,2020-05-05,AGE");
  // The text of a row, quotes and blanks included, is copied as it came, and the two new fields go
  // before its line end. The last input line has no end and is given LF here.
  EXPECT_EQ(result.output,
            "2019-01-15,2020-07-20,ACT/360,1.5333333333333334,0\n"
            "2019-01-15,2020-07-20,1.5095890410958903,0\r\n"
            "21564,22116,\"act,act\",1.510824163485291,0\n"
            "2019-01-15,.,30/360,.,120836\n"
            "2019-01-15, 2020-07-20 ,ACT/366,.,120836\n"
            "2020-05-05,2020-05-05,AGE,0,0\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.summary.rows, 6u);
  EXPECT_FALSE(result.summary.failed);
}

// The rows go through the column evaluation unless --through-modules sends
// them through the module: the output is the same, byte for byte, on every
// pair of the edge values under every basis text the tests know.
TEST(Batch, TheColumnEvaluationWritesWhatTheModulesGive) {
  std::string input;
  const std::vector<std::uint64_t> dates = test_support::boundary_date_bits();
  for (const auto& c : test_support::BASIS_TEXT_CASES) {
    const std::string text(c.text);
    if (text.find_first_of(",\"\t") != std::string::npos) continue;
    for (const std::uint64_t a : dates) {
      for (const std::uint64_t b : dates) {
        char row[128];
        std::snprintf(row, sizeof row, "%.17g,%.17g", std::bit_cast<double>(a), std::bit_cast<double>(b));
        std::string line(row);
        // NaNs and infinities are written as the missing value.
        if (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos) continue;
        input += line + (text.empty() ? std::string(",\n") : "," + text + "\n");
        if (&c == &test_support::BASIS_TEXT_CASES[0]) input += line + "\n";  // two fields: YRDIF's age
      }
    }
  }
  for (const refhost::Module* module : {&test_support::pelomane().module, &test_support::pelocrim().module}) {
    const BatchRun through_modules = run(*module, input, /*mark_errors=*/true, 1, /*through_modules=*/true);
    EXPECT_GT(through_modules.summary.rows, 10000u);
    for (const unsigned jobs : {1U, 3U}) {
      const BatchRun column = run(*module, input, /*mark_errors=*/true, jobs);
      EXPECT_EQ(column.output, through_modules.output) << module->function().name << " jobs " << jobs;
      EXPECT_EQ(column.errors, through_modules.errors);
    }
  }
}

TEST(Batch, StopsAtAMalformedRowNamingItsLine) {
  const auto& datdif = test_support::pelocrim().module;
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"2019-01-15,2020-07-20,ACT\n2019-01-15,2020-07-20\n", "line 2: DATDIF takes 3 arguments, not 2"},
      {"2019-01-15\n", "line 1: expected date1,date2[,basis] but found 1 field"},
      {"1,2,3,4\n", "line 1: expected date1,date2[,basis] but found 4 fields"},
      {"1,2,ACT\n\n2\n", "line 3: expected"},
      {"09999-01-01,1,ACT\n", "line 1: date1: '09999-01-01' is not a date: a year of five digits"},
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
  EXPECT_EQ(marked.output,
            fits + ",.,120836\n0,1,ACT/ACT,1,0\n,.,error\r\n0,2,ACT/ACT,2,0\n,.,error\n0,3,ACT/ACT,3,0\n");
}

TEST(Batch, EmptyInputGivesNoRows) {
  const auto result = run(test_support::pelocrim().module, "");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.summary.rows, 0u);
  EXPECT_FALSE(result.summary.failed);
}

// CSV as RFC 4180 writes it: each line's end written back as it came, a
// quoted field of several lines, and lines ended by CR alone named as such.
// With --mark-errors output line N is input line N whatever the rows.
TEST(Batch, ReadsRowsAsRfc4180WritesThem) {
  const auto& datdif = test_support::pelocrim().module;
  struct Case {
    const char* label;
    std::string input;
    bool mark_errors;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"CRLF and LF ends, each written back as it came", "0,1,ACT/ACT\r\n\r\n0,2,ACT/ACT\n \r\n0,3,ACT/ACT", false,
       "0,1,ACT/ACT,1,0\r\n\r\n0,2,ACT/ACT,2,0\n \r\n0,3,ACT/ACT,3,0\r\n", ""},
      {"a quoted field of two lines is one row", "0,1,\"ACT\r\n/ACT\"\r\n0,2,ACT/ACT\r\n", false,
       "0,1,\"ACT\r\n/ACT\",1,0\r\n0,2,ACT/ACT,2,0\r\n", ""},
      {"an error after a row of two lines names its own line", "0,1,\"ACT\n/ACT\"\n0,2,ACT/ACT\n0,x,ACT\n", false,
       "0,1,\"ACT\n/ACT\",1,0\n0,2,ACT/ACT,2,0\n",
       "fnhost: batch: line 4: date2: 'x' is neither a date (yyyy-mm-dd) nor a day number\n"},
      {"a malformed row of three lines: its message names them, its lines stay in place",
       "0,1,ACT/ACT\r\n\"0\n\",x,\"a\r\nb\"\r\n0,2,ACT/ACT\r\n", true,
       "0,1,ACT/ACT,1,0\r\n\"0\n\",x,\"a\r\nb\",.,error\r\n0,2,ACT/ACT,2,0\r\n",
       "fnhost: batch: lines 2 to 4: date1: '0\\x0A' is neither a date (yyyy-mm-dd) nor a day number\n"},
      {"a quote left open at the end of the input", "0,1,ACT/ACT\n1,2,\"ACT\n0,1,ACT\n", true,
       "0,1,ACT/ACT,1,0\n1,2,\"ACT\n0,1,ACT,.,error\n", "fnhost: batch: lines 2 to 3: unterminated quoted field\n"},
      {"a quote after other text of its field opens no quoted field", "1,2,AC\"T\n0,1,ACT/ACT\n", true,
       "1,2,AC\"T,.,error\n0,1,ACT/ACT,1,0\n", "fnhost: batch: line 1: quote inside an unquoted field\n"},
      {"lines ended by CR alone", "0,1,ACT/ACT\r0,2,ACT/ACT\r", false, "",
       "fnhost: batch: line 1: a carriage return (CR) that ends no line: lines must end with LF or CRLF, not CR "
       "alone\n"},
      {"a CR alone among CRLF ends", "0,1,ACT/ACT\r\n0,2,ACT\r/ACT\r\n", true,
       "0,1,ACT/ACT,1,0\r\n0,2,ACT\r/ACT,.,error\r\n",
       "fnhost: batch: line 2: a carriage return (CR) that ends no line: lines must end with LF or CRLF, not CR "
       "alone\n"},
      {"a byte-order mark before a quoted field", "\xEF\xBB\xBF\"0\",\"1\",\"ACT\n/ACT\"\r\n", false,
       "\"0\",\"1\",\"ACT\n/ACT\",1,0\r\n", ""},
  };
  for (const Case& c : cases) {
    for (const unsigned jobs : {1u, 3u}) {
      const auto result = run(datdif, c.input, c.mark_errors, jobs);
      const std::string label = std::string(c.label) + ", jobs " + std::to_string(jobs);
      EXPECT_EQ(result.output, c.output) << label;
      EXPECT_EQ(result.errors, c.errors) << label;
      if (c.mark_errors) {
        const auto lines = [](const std::string& text) {
          return std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1);
        };
        EXPECT_EQ(lines(result.output), lines(c.input)) << label;
      }
    }
  }
}

// A row over the limit, of one line or of several: the message says why as
// far as its bytes tell, and a marked one leaves its lines in place, the
// ",.,error" on its last.
TEST(Batch, AnOverlongRowOfSeveralLinesKeepsItsLinesInPlace) {
  const auto& datdif = test_support::pelocrim().module;
  const std::string text(40000, 'A');
  struct Case {
    const char* label;
    std::string input;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"a quoted field of three lines, closed",
       "0,1,ACT/ACT\n0,1,\"" + text + "\n" + text + "\r\n" + text + "\"\r\n0,2,ACT/ACT\n",
       "0,1,ACT/ACT,1,0\n\n\r\n,.,error\r\n0,2,ACT/ACT,2,0\n",
       "fnhost: batch: lines 2 to 4: longer than 65536 bytes\n"},
      {"a quote never closed, the rest of the input in it",
       "0,1,ACT/ACT\n0,1,\"ACT\n" +
           [&] {
             std::string rows;
             for (int row = 0; row < 20000; ++row) rows += "0,1,ACT/ACT\n";
             return rows;
           }(),
       "0,1,ACT/ACT,1,0\n" + std::string(20000, '\n') + ",.,error\n",
       "fnhost: batch: lines 2 to 20002: longer than 65536 bytes, inside a quoted field that runs on (is its closing "
       "quote missing?)\n"},
      {"lines ended by CR alone",
       [&] {
         std::string rows;
         for (int row = 0; row < 30000; ++row) rows += "0,1,ACT/ACT\r";
         return rows;
       }(),
       ",.,error\r\n",
       "fnhost: batch: line 1: longer than 65536 bytes, and it holds a carriage return (CR) that ends no line: "
       "lines must end with LF or CRLF, not CR alone\n"},
  };
  for (const Case& c : cases) {
    for (const unsigned jobs : {1u, 2u}) {
      const auto result = run(datdif, c.input, true, jobs);
      const std::string label = std::string(c.label) + ", jobs " + std::to_string(jobs);
      EXPECT_TRUE(result.output == c.output) << label << ": " << testing::PrintToString(result.output.substr(0, 200));
      EXPECT_EQ(result.errors, c.errors) << label;
      EXPECT_EQ(result.summary.marked, 1u) << label;
    }
  }
}

// A large input of rows of every kind, in runs: blocks of tiny rows whose
// output passes a block's bound, blocks of malformed rows whose messages do,
// rows of several lines across block boundaries, long rows and CRLF ends.
// Every number of threads writes exactly what the rows give one at a time.
TEST(Batch, BlocksAndTheirPartsGiveWhatOneRowAtATimeGives) {
  const auto& yrdif = test_support::pelomane().module;
  std::string input;
  std::string expected_output;
  std::string expected_errors;
  std::uint64_t line = 1;
  std::uint64_t marked = 0;
  std::uint64_t state = 2024;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  // A row whose text and outcome the test knows, called here one at a time.
  auto good_row = [&](const std::string& text, double date1, double date2, const char* basis, std::string_view end) {
    const refhost::CallResult result = refhost::call(
        yrdif.function().entry, date1, date2, basis != nullptr ? std::optional<std::string_view>(basis) : std::nullopt);
    input += text;
    input += end;
    expected_output += text + "," + fnhost::format_value(result) + "," + std::to_string(result.status);
    expected_output += end;
    line += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  };
  while (input.size() < 3'000'000) {
    const std::uint64_t kind = next() % 5;
    const std::size_t run_end = input.size() + 1 + next() % 300'000;
    while (input.size() < run_end) {
      const double day = static_cast<double>(next() % 9);
      const std::string_view end = next() % 3 == 0 ? "\r\n" : "\n";
      switch (kind) {
        case 0:  // tiny rows, the age basis: about seven bytes out for one in
          good_row(std::to_string(static_cast<int>(day)) + ",1", day, 1.0, nullptr, end);
          break;
        case 1:  // a malformed row: a message of some 70 bytes for two
          input += "x";
          input += end;
          expected_output += "x,.,error";
          expected_output += end;
          expected_errors +=
              "fnhost: batch: line " + std::to_string(line) + ": expected date1,date2[,basis] but found 1 field\n";
          ++line;
          ++marked;
          break;
        case 2: {  // a quoted basis of several lines
          const std::string basis = "ACT" + std::string(next() % 3000, '\n') + "/360";
          std::string quoted = "\"" + basis + "\"";
          good_row("0," + std::to_string(static_cast<int>(day) * 100) + "," + quoted, 0.0, day * 100, basis.c_str(),
                   end);
          break;
        }
        case 3: {  // a long row
          const std::string basis = "ACT/ACT" + std::string(next() % 60000, ' ');
          good_row("5,-7," + basis, 5.0, -7.0, basis.c_str(), end);
          break;
        }
        default:
          good_row("2019-01-15,2020-07-20,30/360", 21564.0, 22116.0, "30/360", end);
          break;
      }
    }
  }
  for (const unsigned jobs : {1u, 2u, 5u}) {
    const auto result = run(yrdif, input, true, jobs);
    EXPECT_TRUE(result.output == expected_output) << "jobs " << jobs;
    EXPECT_TRUE(result.errors == expected_errors) << "jobs " << jobs;
    EXPECT_EQ(result.summary.marked, marked) << "jobs " << jobs;
    EXPECT_FALSE(result.summary.failed) << "jobs " << jobs;
  }
}

// The default of --jobs: one per core, up to the most that keeps the blocks
// within their share of 16 MiB; an explicit --jobs N takes what its bound says.
TEST(Batch, DefaultJobsKeepMemoryWithinItsBound) {
  // A core count of 0, which the standard library reports when it cannot tell, still gives one
  // thread.
  EXPECT_EQ(fnhost::default_batch_jobs(0), 1u);
  EXPECT_EQ(fnhost::default_batch_jobs(1), 1u);
  EXPECT_EQ(fnhost::default_batch_jobs(2), 2u);
  EXPECT_EQ(fnhost::default_batch_jobs(4096), fnhost::BATCH_DEFAULT_JOBS_MAX);
  EXPECT_LE(fnhost::batch_memory(fnhost::BATCH_DEFAULT_JOBS_MAX), fnhost::BATCH_DEFAULT_MEMORY);
  // With the line above, this pins the constant as the largest count of jobs that fits: one more
  // would pass the bound.
  EXPECT_GT(fnhost::batch_memory(fnhost::BATCH_DEFAULT_JOBS_MAX + 1), fnhost::BATCH_DEFAULT_MEMORY);
  // The figures the manual page and the guide give.
  EXPECT_EQ(fnhost::BATCH_DEFAULT_JOBS_MAX, 11u);
  EXPECT_EQ(fnhost::BATCH_BLOCK_MEMORY, 425'988u);
  EXPECT_EQ(fnhost::batch_memory(256) / (1024 * 1024), 209u);
}

}  // namespace
