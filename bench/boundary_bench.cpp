// Evaluations through the real boundary: the reference host's call of the entry
// point of a loaded module file, with the argument blocks laid out before the
// timed loop. One iteration is one evaluation; the loop walks the set of pairs.

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "bench_support.h"

namespace bench {
namespace {

// Times one evaluation per iteration over prepared calls.
void run_calls(benchmark::State& state, const std::deque<refhost::Call>& calls, frame::EntryPoint entry) {
  std::vector<const refhost::Call*> order;
  for (const auto& call : calls) order.push_back(&call);
  std::size_t i = 0;
  for (auto _ : state) {
    const refhost::CallResult result = order[i]->invoke(entry);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (PAIRS - 1);
  }
}

}  // namespace

void register_boundary() {
  for (const DateRange* range : {&MODERN, &WHOLE}) {
    for (const Case& c : CASES) {
      const std::string name = std::string("boundary/") + c.name + "/" + range->name;
      benchmark::RegisterBenchmark(name.c_str(), [&c, range](benchmark::State& state) {
        const auto calls = make_calls(c, pairs_for(*range));
        run_calls(state, calls, entry_of(c.function));
      });
    }
  }
  // The same texts as host programs keep them: in a 200-byte field padded
  // with blanks.
  static std::deque<std::string> padded_texts;
  static std::deque<Case> padded_cases;
  for (const Case& c : CASES) {
    if (c.basis_text == nullptr) continue;
    std::string text = c.basis_text;
    text.resize(200, ' ');
    padded_texts.push_back(std::move(text));
    padded_cases.push_back(Case{c.name, c.function, padded_texts.back().c_str(), c.basis});
    const Case& padded = padded_cases.back();
    const std::string name = std::string("boundary-padded/") + c.name + "/" + MODERN.name;
    benchmark::RegisterBenchmark(name.c_str(), [&padded](benchmark::State& state) {
      const auto calls = make_calls(padded, pairs_for(MODERN));
      run_calls(state, calls, entry_of(padded.function));
    });
  }
}

// Cost against span: actual/actual and age with the dates 1 to 10,000 years apart.
void register_span() {
  static const Case SPAN_CASES[] = {
      {"YRDIF/ACT/ACT", Function::yrdif, "ACT/ACT", daycount::BASIS_ACT_ACT},
      {"YRDIF/two-arguments", Function::yrdif, nullptr, daycount::BASIS_AGE},
      {"DATDIF/ACT/ACT", Function::datdif, "ACT/ACT", daycount::BASIS_ACT_ACT},
  };
  for (const Case& c : SPAN_CASES) {
    for (const std::int32_t years : SPAN_YEARS) {
      const std::string name = std::string("span/boundary/") + c.name + "/" + std::to_string(years);
      benchmark::RegisterBenchmark(name.c_str(), [&c, years](benchmark::State& state) {
        const auto calls = make_calls(c, span_pairs(years));
        run_calls(state, calls, entry_of(c.function));
      });
    }
  }
}

}  // namespace bench
