// The entry-point loop through the reference host on one thread and on two at
// once, for every case: what a host that evaluates on several threads of one
// process gets from a second core. Each thread binds nothing of its own and
// lays out its own calls, as every host's threads do; the two share the bound
// modules, their host record and its used-flag bytes.
//
// Wall time is what counts here (instruction counts cannot show two cores
// contending for a cache line), so the figures need an idle machine: the load
// average when the run began is in the context, and bench/two-threads runs
// this with repetitions in random interleaving and takes each case's least.
// items_per_second is the rate of all threads together.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

void run_case(benchmark::State& state, const bench::Case& c) {
  // Made on this thread, so each thread's calls lie in memory of its own.
  const std::deque<refhost::Call> calls = bench::make_calls(c, bench::pairs_for(bench::MODERN));
  std::vector<const refhost::Call*> order;
  for (const auto& call : calls) order.push_back(&call);
  const frame::EntryPoint entry = bench::entry_of(c.function);
  std::size_t i = 0;
  for (auto _ : state) {
    const refhost::CallResult result = order[i]->invoke(entry);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (bench::PAIRS - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("load_average_at_start", load_average());
  for (const bench::Case& c : bench::CASES) {
    const std::string name = std::string("threads/") + c.name;
    benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& state) { run_case(state, c); })
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime()
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
