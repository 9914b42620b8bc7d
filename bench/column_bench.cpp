// The column evaluation beside the modules' per-call path (and beside itself
// one element at a time, without the lanes of the actual-day routes), on fresh random
// pairs: 2^20 pairs of whole day numbers of 1901 to 2100, in either order,
// each iteration evaluating every one of them (no small set cycled, which the
// branch predictor would learn). Before anything is timed, the column
// evaluation's bits and statuses are checked equal to the modules' on every
// pair; the program stops if one differs. items_per_second counts elements
// per second of processor time: its inverse is the time per element.
//
//   column_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "refhost/calendar.h"
#include "refhost/column.h"
#include "refhost/functions.h"

namespace {

constexpr std::size_t PAIRS = std::size_t{1} << 20;

struct Pairs {
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> second;
};

const Pairs& pairs() {
  static const Pairs made = [] {
    Pairs p;
    const auto low = *refhost::day_number({1901, 1, 1});
    const auto high = *refhost::day_number({2100, 12, 31});
    std::mt19937_64 random(20270103);
    std::uniform_int_distribution<std::int64_t> day(low, high);
    for (std::size_t i = 0; i < PAIRS; ++i) {
      p.first.push_back(std::bit_cast<std::uint64_t>(static_cast<double>(day(random))));
      p.second.push_back(std::bit_cast<std::uint64_t>(static_cast<double>(day(random))));
    }
    return p;
  }();
  return made;
}

const refhost::BoundFunctions& functions() {
  static const refhost::BoundFunctions bound(MODULE_DIR);
  return bound;
}

struct Case {
  const char* name;
  const refhost::FunctionRow& row;
  std::optional<std::string> basis;
};

const Case CASES[] = {
    {"YRDIF/30/360", refhost::YRDIF, "30/360"},     {"YRDIF/ACT/ACT", refhost::YRDIF, "ACT/ACT"},
    {"YRDIF/ACT/360", refhost::YRDIF, "ACT/360"},   {"YRDIF/ACT/365", refhost::YRDIF, "ACT/365"},
    {"YRDIF/AGE", refhost::YRDIF, "AGE"},           {"YRDIF/two-arguments", refhost::YRDIF, std::nullopt},
    {"DATDIF/30/360", refhost::DATDIF, "30/360"},   {"DATDIF/ACT/ACT", refhost::DATDIF, "ACT/ACT"},
    {"DATDIF/ACT/360", refhost::DATDIF, "ACT/360"},
};

// Elements per second of processor time; its inverse is the time per element.
void set_counter(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(PAIRS));
}

void per_call(benchmark::State& state, const Case& c) {
  refhost::BlockCall call(functions()[c.row], c.basis.has_value());
  if (c.basis) call.set_basis(*c.basis);
  const Pairs& p = pairs();
  std::vector<std::uint64_t> results(PAIRS);
  for (auto _ : state) {
    for (std::size_t i = 0; i < PAIRS; ++i) results[i] = call.evaluate_bits(p.first[i], p.second[i]).bits;
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  set_counter(state);
}

// The column evaluation with at most `lanes` lanes: one, as the element loop
// goes, or the widest the processor has, as every host evaluates.
void column(benchmark::State& state, const Case& c, refhost::column_detail::Lanes lanes) {
  refhost::ColumnCall call(functions()[c.row], c.basis.has_value());
  if (c.basis) call.set_basis(*c.basis);
  const Pairs& p = pairs();
  std::vector<std::uint64_t> results(PAIRS);
  std::vector<std::int32_t> statuses(PAIRS);
  for (auto _ : state) {
    refhost::column_detail::evaluate_block(call, lanes, p.first.data(), p.second.data(), PAIRS, results.data(),
                                           sizeof(std::uint64_t), statuses.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  set_counter(state);
}

// Every pair of every case: the column's bits and status are the module's.
bool same_bits() {
  const Pairs& p = pairs();
  for (const Case& c : CASES) {
    refhost::BlockCall module(functions()[c.row], c.basis.has_value());
    refhost::ColumnCall call(functions()[c.row], c.basis.has_value());
    if (c.basis) {
      module.set_basis(*c.basis);
      call.set_basis(*c.basis);
    }
    std::vector<std::uint64_t> results(PAIRS);
    std::vector<std::int32_t> statuses(PAIRS);
    call.evaluate_block(p.first.data(), p.second.data(), PAIRS, results.data(), sizeof(std::uint64_t), statuses.data());
    for (std::size_t i = 0; i < PAIRS; ++i) {
      const refhost::CallResult expected = module.evaluate_bits(p.first[i], p.second[i]);
      if (expected.bits != results[i] || expected.status != statuses[i]) {
        std::fprintf(stderr, "column_bench: %s differs from the module on pair %zu\n", c.name, i);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!same_bits()) return 1;
  for (const Case& c : CASES) {
    benchmark::RegisterBenchmark((std::string("per-call/") + c.name).c_str(), per_call, c);
    benchmark::RegisterBenchmark((std::string("column/") + c.name).c_str(), column, c,
                                 refhost::column_detail::widest_lanes());
    benchmark::RegisterBenchmark((std::string("column-one-lane/") + c.name).c_str(), column, c,
                                 refhost::column_detail::Lanes::one);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
