// The day-count rules under load. split_actual_days counts whole years in
// closed form, so a 10,000-year span should cost about what a one-year span
// does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "daycount/day_counts.h"

namespace {

// Each Arg becomes the span in years. The second date falls on 20 September, later in its year
// than 15 March, so the pair is always that many whole years plus a part year: Arg(10) gives
// 1961-03-15 to 1971-09-20, Arg(10000) ends in 11961.
void BM_SplitActualDays(benchmark::State& state) {
  const auto years = static_cast<std::int32_t>(state.range(0));
  daycount::CalendarDate first{1961, 3, 15};
  daycount::CalendarDate second{1961 + years, 9, 20};
  for (auto _ : state) {
    // The inputs are opaque to the optimiser, so every pass computes afresh.
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
    std::int32_t total = 0;
    double fraction = 0.0;
    daycount::split_actual_days(first, second, &total, &fraction);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(fraction);
  }
  // Set after the timed loop, so building the string adds nothing to the measured time.
  state.SetLabel(std::to_string(years) + " years");
}
BENCHMARK(BM_SplitActualDays)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// Both dates are the last day of February, the 28th of a common year and the 29th of a leap year,
// so the month-end case is what gets timed.
void BM_Days30360(benchmark::State& state) {
  std::int32_t y1 = 2021;
  std::int32_t m1 = 2;
  std::int32_t d1 = 28;
  std::int32_t y2 = 2024;
  std::int32_t m2 = 2;
  std::int32_t d2 = 29;
  for (auto _ : state) {
    benchmark::DoNotOptimize(y1);
    benchmark::DoNotOptimize(m1);
    benchmark::DoNotOptimize(d1);
    benchmark::DoNotOptimize(y2);
    benchmark::DoNotOptimize(m2);
    benchmark::DoNotOptimize(d2);
    std::int32_t count = daycount::days_30_360(y1, m1, d1, y2, m2, d2);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Days30360);

// The dates lie 552 calendar days apart, with 29 February 2020 between them.
void BM_ActualDays(benchmark::State& state) {
  std::int32_t y1 = 2019;
  std::int32_t m1 = 1;
  std::int32_t d1 = 15;
  std::int32_t y2 = 2020;
  std::int32_t m2 = 7;
  std::int32_t d2 = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(y1);
    benchmark::DoNotOptimize(m1);
    benchmark::DoNotOptimize(d1);
    benchmark::DoNotOptimize(y2);
    benchmark::DoNotOptimize(m2);
    benchmark::DoNotOptimize(d2);
    std::int32_t count = daycount::actual_days(y1, m1, d1, y2, m2, d2);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ActualDays);

}  // namespace

// Supplies main, so this builds as a program of its own, apart from bench_main.cpp.
BENCHMARK_MAIN();
