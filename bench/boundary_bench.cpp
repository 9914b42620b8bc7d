// Evaluations through the real boundary: the reference host's call of the entry
// point of a loaded module file, with the argument blocks laid out before the
// timed loop. One iteration is one evaluation; the loop walks the set of pairs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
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
  for (const Case& padded : padded_cases()) {
    const std::string name = std::string("boundary-padded/") + padded.name + "/" + MODERN.name;
    benchmark::RegisterBenchmark(name.c_str(), [&padded](benchmark::State& state) {
      const auto calls = make_calls(padded, pairs_for(MODERN));
      run_calls(state, calls, entry_of(padded.function));
    });
  }
}

const std::deque<Case>& padded_cases() {
  // The same texts as host programs keep them: in a 200-byte field padded
  // with blanks.
  static std::deque<std::string> texts;
  static const std::deque<Case> cases = [] {
    std::deque<Case> made;
    for (const Case& c : CASES) {
      if (c.basis_text == nullptr) continue;
      std::string text = c.basis_text;
      text.resize(200, ' ');
      texts.push_back(std::move(text));
      made.push_back(Case{c.name, c.function, texts.back().c_str(), c.basis});
    }
    return made;
  }();
  return cases;
}

bool register_baseline() {
  const char* directory = std::getenv("PELO_BENCH_BASELINE_DIR");
  if (directory == nullptr || *directory == '\0') return true;
  // Bound once through the host layer, like the current modules.
  static std::optional<refhost::BoundFunction> baseline_yrdif;
  static std::optional<refhost::BoundFunction> baseline_datdif;
  try {
    baseline_yrdif.emplace(refhost::bind_function(refhost::YRDIF, directory));
    baseline_datdif.emplace(refhost::bind_function(refhost::DATDIF, directory));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "PELO_BENCH_BASELINE_DIR: %s\n", error.what());
    return false;
  }
  const auto baseline_entry = [](Function function) {
    return (function == Function::yrdif ? *baseline_yrdif : *baseline_datdif).entry();
  };

  // Both lists hold only cases of the 1901-2100 pairs, as the boundary-padded ones.
  struct Group {
    const char* prefix;
    std::vector<const Case*> cases;
  };
  Group groups[] = {{"baseline/", {}}, {"baseline-padded/", {}}};
  for (const Case& c : CASES) groups[0].cases.push_back(&c);
  for (const Case& c : padded_cases()) groups[1].cases.push_back(&c);

  bool all_match = true;
  for (const Group& group : groups) {
    for (const Case* c : group.cases) {
      // A baseline that computes something else measures nothing: it must give
      // the current module's bits and status on every pair.
      const auto calls = make_calls(*c, pairs_for(MODERN));
      std::size_t differ = 0;
      for (const refhost::Call& call : calls) {
        const refhost::CallResult now = call.invoke(entry_of(c->function));
        const refhost::CallResult then = call.invoke(baseline_entry(c->function));
        if (now.status != then.status || now.bits != then.bits) ++differ;
      }
      if (differ != 0) {
        std::fprintf(stderr, "baseline module of %s differs from the current one on %zu of %zu pairs\n", c->name,
                     differ, PAIRS);
        all_match = false;
        continue;
      }
      const std::string name = std::string(group.prefix) + c->name + "/" + MODERN.name;
      benchmark::RegisterBenchmark(name.c_str(), [c, baseline_entry](benchmark::State& state) {
        const auto timed_calls = make_calls(*c, pairs_for(MODERN));
        run_calls(state, timed_calls, baseline_entry(c->function));
      });
    }
  }
  return all_match;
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
