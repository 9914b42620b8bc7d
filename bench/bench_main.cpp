// The evaluation benchmarks: through the real boundary, the floors, the pieces,
// cost against span and, when built with it, the peer. Before anything is
// timed, every floor is checked to give the module's bits on every pair, so a
// floor that is faster because it computes something else cannot slip in.

#include <benchmark/benchmark.h>

#include "bench_registry.h"

#ifndef PELO_BENCH_WITH_PEER
namespace bench {
void register_peer() {}
}  // namespace bench
#endif

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench::floors_match_modules()) return 1;
  bench::register_boundary();
  if (!bench::register_baseline()) return 1;
  bench::register_floors();
  bench::register_span();
  bench::register_pieces();
  bench::register_peer();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
