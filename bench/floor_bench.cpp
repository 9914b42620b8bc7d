// The floors, and the pieces of an evaluation taken one at a time.
//
// The floor of a case is the least work that gives its bits: two breakdowns of
// whole day numbers by the standard library, then the rule of a basis known in
// advance; no text, no host. The host floor is the same with the reference
// host's two date services in place of the standard library: the least any
// evaluation through the boundary can cost with this host.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "bench_support.h"
#include "daycount/front_part.h"
#include "frame/host_calls.h"

namespace bench {

// A set is made on the first request for its span and kept for the rest of the process. Adding to
// a std::map leaves its existing elements where they are, so references and pointers handed out
// earlier stay valid while later spans are added; register_floors relies on this. The map has no
// lock, so calls must not overlap between threads.
const DatePairs& span_pairs(std::int32_t years) {
  static std::map<std::int32_t, DatePairs> made;
  auto found = made.find(years);
  if (found == made.end()) found = made.emplace(years, make_span_pairs(years)).first;
  return found->second;
}

namespace {

// Function and basis are template arguments, so the choice of rule is made at compile time and
// costs nothing in the timed loop. Both branches return a double, DATDIF's whole count being
// converted, so the bits can be compared with a module's result.
template <Function Fn, daycount::BasisCode B>
double std_floor(std::int32_t day1, std::int32_t day2) noexcept {
  if constexpr (Fn == Function::yrdif) {
    return yrdif_floor<B>(day1, day2, std_breakdown);
  } else {
    return datdif_floor<B>(day1, day2, std_breakdown);
  }
}

// Takes the host's date values, not whole day numbers, because host_breakdown hands a double to
// the host's services.
template <Function Fn, daycount::BasisCode B>
double host_floor(double value1, double value2) noexcept {
  if constexpr (Fn == Function::yrdif) {
    return yrdif_floor<B>(value1, value2, host_breakdown);
  } else {
    return datdif_floor<B>(value1, value2, host_breakdown);
  }
}

// Calls the floor directly, not through a pointer, so it can be inlined. The set is not copied: it
// must outlive the registered benchmark, which the static sets of pairs_for and span_pairs do.
template <Function Fn, daycount::BasisCode B>
void time_std_floor(benchmark::State& state, const DatePairs* pairs) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std_floor<Fn, B>(pairs->day1[i], pairs->day2[i]));
    // The mask works only because PAIRS is a power of two: after 1023 comes 1024 & 1023, which is
    // 0.
    i = (i + 1) & (PAIRS - 1);
  }
}

template <Function Fn, daycount::BasisCode B>
void time_host_floor(benchmark::State& state, const DatePairs* pairs) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(host_floor<Fn, B>(pairs->value1[i], pairs->value2[i]));
    i = (i + 1) & (PAIRS - 1);
  }
}

using Timer = void (*)(benchmark::State&, const DatePairs*);
using StdFloor = double (*)(std::int32_t, std::int32_t) noexcept;
using HostFloor = double (*)(double, double) noexcept;

// The four pointers belong to one function and basis. The timers go to the benchmark library; the
// plain floors let floors_match_modules check the same code that the timers run.
struct Floors {
  Timer time_std;
  Timer time_host;
  StdFloor std;
  HostFloor host;
};

template <Function Fn, daycount::BasisCode B>
constexpr Floors floors_for() {
  return {&time_std_floor<Fn, B>, &time_host_floor<Fn, B>, &std_floor<Fn, B>, &host_floor<Fn, B>};
}

// Turns a basis known only at run time into a template argument, so this switch runs once per
// lookup and stays out of the timed loops. Each basis is instantiated for both functions,
// including pairings that CASES does not hold, such as DATDIF with ACT/365. A code without its own
// label, BASIS_NONE among them, gets the AGE floor, so a new basis needs a case here.
template <Function Fn>
Floors floors_for(daycount::BasisCode basis) {
  switch (basis) {
    case daycount::BASIS_30_360:
      return floors_for<Fn, daycount::BASIS_30_360>();
    case daycount::BASIS_ACT_ACT:
      return floors_for<Fn, daycount::BASIS_ACT_ACT>();
    case daycount::BASIS_ACT_360:
      return floors_for<Fn, daycount::BASIS_ACT_360>();
    case daycount::BASIS_ACT_365:
      return floors_for<Fn, daycount::BASIS_ACT_365>();
    default:
      return floors_for<Fn, daycount::BASIS_AGE>();
  }
}

Floors floors_of(const Case& c) {
  return c.function == Function::yrdif ? floors_for<Function::yrdif>(c.basis) : floors_for<Function::datdif>(c.basis);
}

// The host the pieces fold text and break dates down through.
refhost::Host& piece_host() {
  static refhost::Host host;
  return host;
}

}  // namespace

// Names end in the same case and range as the boundary benchmarks, so boundary/, floor/ and
// hostfloor/ lines can be set side by side. Asking for the pairs here builds the sets during
// registration, outside any timing.
void register_floors() {
  for (const DateRange* range : {&MODERN, &WHOLE}) {
    for (const Case& c : CASES) {
      const Floors floors = floors_of(c);
      const DatePairs* pairs = &pairs_for(*range);
      benchmark::RegisterBenchmark((std::string("floor/") + c.name + "/" + range->name).c_str(), floors.time_std,
                                   pairs);
      benchmark::RegisterBenchmark((std::string("hostfloor/") + c.name + "/" + range->name).c_str(), floors.time_host,
                                   pairs);
    }
  }
  // The floor of actual/actual and age over the spans.
  for (const std::int32_t years : SPAN_YEARS) {
    // The same cached set that register_span times through the modules, so both are measured on
    // identical dates.
    const DatePairs* pairs = &span_pairs(years);
    benchmark::RegisterBenchmark(("span/floor/YRDIF/ACT/ACT/" + std::to_string(years)).c_str(),
                                 floors_for<Function::yrdif, daycount::BASIS_ACT_ACT>().time_std, pairs);
    benchmark::RegisterBenchmark(("span/floor/YRDIF/two-arguments/" + std::to_string(years)).c_str(),
                                 floors_for<Function::yrdif, daycount::BASIS_AGE>().time_std, pairs);
  }
}

void register_pieces() {
  // The front part: missing result, both date checks, the basis text taken,
  // trimmed, folded and recognised. No breakdown, no rule.
  static const char* const TEXTS[] = {"30/360", "ACT/ACT", "Actual", "act/360", "ACT/365", "AGE"};
  for (const char* text : TEXTS) {
    benchmark::RegisterBenchmark((std::string("piece/front/") + text).c_str(), [text](benchmark::State& state) {
      // make_calls reads only the function-independent basis text, so the rule field can stay
      // BASIS_NONE.
      const Case c{text, Function::yrdif, text, daycount::BASIS_NONE};
      const auto calls = make_calls(c, pairs_for(MODERN));
      // The pointers lead into the elements of calls, which must stay alive and unchanged through
      // the loop. Indexing this vector also keeps the deque's two-step lookup out of the timing.
      std::vector<const frame::ArgumentBlock*> blocks;
      for (const auto& call : calls) blocks.push_back(&call.block());
      const frame::HostRecord& host = *piece_host().record();
      const auto fold = [&host](unsigned char* bytes, std::int32_t n) { frame::fold_buffer_through(host, bytes, n); };
      std::uint64_t slot = 0;
      std::size_t i = 0;
      // Fills the breakdown slot of the call object with a function that does no calendar work.
      const auto no_breakdown = [](double) { return Ymd{}; };
      for (auto _ : state) {
        // Made anew on each pass, so nothing kept in the object from one evaluation can shorten
        // the next.
        daycount::ArgumentBlockCall call{blocks[i], fold, no_breakdown};
        daycount::write_missing(&slot);
        // The second date is checked only if the first passes. These pairs lie inside the range
        // bench_support.h gives as usable, so both checks belong to the timed work.
        const bool usable = daycount::is_usable_date(call.date_bits(0)) && daycount::is_usable_date(call.date_bits(1));
        benchmark::DoNotOptimize(usable);
        // Runs whatever the date checks gave, since their result is only consumed and never
        // branched on here.
        benchmark::DoNotOptimize(call.basis(true));
        i = (i + 1) & (PAIRS - 1);
      }
    });
  }

  // Each rule alone, on calendar dates broken down in advance.
  struct Broken {
    std::vector<Ymd> a;
    std::vector<Ymd> b;
  };
  // Built once, during registration. Static storage also lets the rule lambdas below use it
  // without a capture.
  static const Broken broken = [] {
    Broken made;
    const DatePairs& pairs = pairs_for(MODERN);
    for (std::size_t i = 0; i < PAIRS; ++i) {
      const std::int32_t low = pairs.day1[i] < pairs.day2[i] ? pairs.day1[i] : pairs.day2[i];
      // Puts the later date strictly after the earlier one, even for equal days: 70 and 70 become
      // 70 and 71. A pair drawn in reverse also ends one day later than drawn, so 100 and 40
      // become 40 and 101.
      const std::int32_t high = pairs.day1[i] < pairs.day2[i] ? pairs.day2[i] : pairs.day1[i] + 1;
      made.a.push_back(std_breakdown(low));
      made.b.push_back(std_breakdown(high));
    }
    return made;
  }();
  benchmark::RegisterBenchmark("piece/rule/days_30_360", [](benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
      const Ymd& a = broken.a[i];
      const Ymd& b = broken.b[i];
      benchmark::DoNotOptimize(daycount::days_30_360(a.year, a.month, a.day, b.year, b.month, b.day));
      i = (i + 1) & (PAIRS - 1);
    }
  });
  benchmark::RegisterBenchmark("piece/rule/actual_days", [](benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
      const Ymd& a = broken.a[i];
      const Ymd& b = broken.b[i];
      benchmark::DoNotOptimize(daycount::actual_days(a.year, a.month, a.day, b.year, b.month, b.day));
      i = (i + 1) & (PAIRS - 1);
    }
  });
  benchmark::RegisterBenchmark("piece/rule/split_actual_days", [](benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
      const Ymd& a = broken.a[i];
      const Ymd& b = broken.b[i];
      std::int32_t total = 0;
      double fraction = 0.0;
      // This overload takes month, day, year for each date, while the two rules above take year,
      // month, day. All are integers, so a swapped order would still compile.
      daycount::split_actual_days(a.month, a.day, a.year, b.month, b.day, b.year, &total, &fraction);
      benchmark::DoNotOptimize(total);
      benchmark::DoNotOptimize(fraction);
      i = (i + 1) & (PAIRS - 1);
    }
  });

  // Two breakdowns: the standard library's, and the host's through its services,
  // called directly and through the service table as a module reaches them.
  for (const DateRange* range : {&MODERN, &WHOLE}) {
    const DatePairs* pairs = &pairs_for(*range);
    // One iteration breaks down both dates of a pair, here and in the two host variants, so the
    // time shown is for two breakdowns.
    benchmark::RegisterBenchmark((std::string("piece/breakdown/std/") + range->name).c_str(),
                                 [pairs](benchmark::State& state) {
                                   std::size_t i = 0;
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(std_breakdown(pairs->day1[i]));
                                     benchmark::DoNotOptimize(std_breakdown(pairs->day2[i]));
                                     i = (i + 1) & (PAIRS - 1);
                                   }
                                 });
    benchmark::RegisterBenchmark((std::string("piece/breakdown/host/") + range->name).c_str(),
                                 [pairs](benchmark::State& state) {
                                   std::size_t i = 0;
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(host_breakdown(pairs->value1[i]));
                                     benchmark::DoNotOptimize(host_breakdown(pairs->value2[i]));
                                     i = (i + 1) & (PAIRS - 1);
                                   }
                                 });
    benchmark::RegisterBenchmark(
        (std::string("piece/breakdown/host-table/") + range->name).c_str(), [pairs](benchmark::State& state) {
          std::size_t i = 0;
          // Fetched before the loop, so only the calls through the record are timed, not the
          // lookup of the host.
          const frame::HostRecord* record = piece_host().record();
          for (auto _ : state) {
            for (const double value : {pairs->value1[i], pairs->value2[i]}) {
              double year = 0.0;
              double month = 0.0;
              double day = 0.0;
              const double loaded = frame::HostService<frame::host_load_date_service>::call_through(*record, value);
              frame::HostService<frame::host_date_parts_service>::call_through(*record, &year, &month, &day, loaded);
              const Ymd ymd{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                            static_cast<std::int32_t>(day)};
              benchmark::DoNotOptimize(ymd);
            }
            i = (i + 1) & (PAIRS - 1);
          }
        });
  }
}

// Runs each of the 11 cases over both ranges, 22 sets of 1024 pairs, and evaluates every pair
// three ways: module, standard library floor and host floor. make_calls keeps the order of the
// pairs, so index i means the same dates in all three.
bool floors_match_modules() {
  bool all_match = true;
  for (const DateRange* range : {&MODERN, &WHOLE}) {
    const DatePairs& pairs = pairs_for(*range);
    for (const Case& c : CASES) {
      const Floors floors = floors_of(c);
      const auto calls = make_calls(c, pairs);
      const frame::EntryPoint entry = entry_of(c.function);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < PAIRS; ++i) {
        const refhost::CallResult result = calls[i].invoke(entry);
        const double by_std = floors.std(pairs.day1[i], pairs.day2[i]);
        const double by_host = floors.host(pairs.value1[i], pairs.value2[i]);
        // Compares bit patterns, not values, because 0.0 == -0.0 would hide a difference in sign.
        // A nonzero status counts as a difference even when the bits agree, and a pair counts once
        // even if both floors differ.
        if (result.status != 0 || result.bits != std::bit_cast<std::uint64_t>(by_std) ||
            result.bits != std::bit_cast<std::uint64_t>(by_host)) {
          ++differ;
        }
      }
      // Reports and goes on, so one run names every case that differs before the caller gets
      // false.
      if (differ != 0) {
        std::fprintf(stderr, "floor of %s over %s differs from the module on %zu of %zu pairs\n", c.name, range->name,
                     differ, PAIRS);
        all_match = false;
      }
    }
  }
  return all_match;
}

}  // namespace bench
