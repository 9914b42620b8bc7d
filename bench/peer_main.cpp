// The peer benchmarks alone, for a second build of the peer library: two builds
// of one C++ library cannot share a process, so each gets its own program, and
// the benchmark names carry which build it is (PELO_PEER_NAME).

#include <benchmark/benchmark.h>

#include "bench_registry.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::register_peer();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
