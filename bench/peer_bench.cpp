// The peer: QuantLib's day counters for the same conventions, from serial
// numbers (the day number plus the serial of 1960-01-01), over the pairs of
// 1901..2100, its dates ending in 2199. Each benchmark also counts, as
// counters, the pairs on which the peer's result differs from the module's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ql/time/date.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "bench_support.h"

// The benchmarks are named after this: "peer" for the peer library the system
// provides, another name for another build of it.
#ifndef PELO_PEER_NAME
#define PELO_PEER_NAME "peer"
#endif

namespace bench {
namespace {

// Each value picks one QuantLib counter in day_counter, so the table below can name a convention
// without constructing a counter before main runs.
enum class Convention { thirty_360_usa, actual_actual_isda, actual_360, actual_365_fixed };

// actual_365_fixed has no label of its own and takes the default branch; a new convention added
// without a case would silently be counted as Actual/365.
QuantLib::DayCounter day_counter(Convention convention) {
  switch (convention) {
    case Convention::thirty_360_usa:
      return QuantLib::Thirty360(QuantLib::Thirty360::USA);
    case Convention::actual_actual_isda:
      return QuantLib::ActualActual(QuantLib::ActualActual::ISDA);
    case Convention::actual_360:
      return QuantLib::Actual360();
    default:
      return QuantLib::Actual365Fixed();
  }
}

// The name must match a name in CASES character for character, because module_case looks the entry
// up by string when the benchmark runs.
struct PeerCase {
  const char* name;  // the module's case it stands beside
  Convention convention;
  bool year_fraction;  // else the day count
};

// ACT/ACT and Actual are two spellings that share one peer counter, so their rows differ only in
// the module case they are compared with.
const PeerCase PEER_CASES[] = {
    {"YRDIF/30/360", Convention::thirty_360_usa, true},        {"YRDIF/ACT/ACT", Convention::actual_actual_isda, true},
    {"YRDIF/Actual", Convention::actual_actual_isda, true},    {"YRDIF/act/360", Convention::actual_360, true},
    {"YRDIF/ACT/365", Convention::actual_365_fixed, true},     {"DATDIF/30/360", Convention::thirty_360_usa, false},
    {"DATDIF/ACT/ACT", Convention::actual_actual_isda, false}, {"DATDIF/Actual", Convention::actual_actual_isda, false},
    {"DATDIF/act/360", Convention::actual_360, false},
};

// Scans CASES by text and returns a reference into it. An unmatched name ends the process, and
// does so when the benchmark runs, not when it is registered.
const Case& module_case(const char* name) {
  for (const Case& c : CASES) {
    if (std::string(c.name) == name) return c;
  }
  std::abort();
}

// Day number 0 is 1 January 1960, which is QuantLib serial 21916, so day number 1 becomes 21917.
QuantLib::Date::serial_type serial_of_day_zero() { return QuantLib::Date(1, QuantLib::January, 1960).serialNumber(); }

// The dates are built here, so a timed call covers their construction as well as the counting. The
// whole-number day count is widened to double so that both kinds of result can be compared bit for
// bit with the module's.
double peer_result(const QuantLib::DayCounter& counter, bool year_fraction, QuantLib::Date::serial_type serial1,
                   QuantLib::Date::serial_type serial2) {
  const QuantLib::Date date1(serial1);
  const QuantLib::Date date2(serial2);
  return year_fraction ? counter.yearFraction(date1, date2) : static_cast<double>(counter.dayCount(date1, date2));
}

}  // namespace

void register_peer() {
  for (const PeerCase& peer : PEER_CASES) {
    const std::string name = std::string(PELO_PEER_NAME "/") + peer.name + "/" + MODERN.name;
    // The lambda runs after register_peer has returned. It may hold a reference to the entry
    // because PEER_CASES has static storage; a table local to the function would dangle.
    benchmark::RegisterBenchmark(name.c_str(), [&peer](benchmark::State& state) {
      const DatePairs& pairs = pairs_for(MODERN);
      const QuantLib::Date::serial_type shift = serial_of_day_zero();
      std::vector<QuantLib::Date::serial_type> serial1;
      std::vector<QuantLib::Date::serial_type> serial2;
      // Serials are worked out ahead, at the same index as their pair, which keeps the addition
      // out of the timed loop and lets calls[i] be compared with serial1[i] and serial2[i].
      for (std::size_t i = 0; i < PAIRS; ++i) {
        serial1.push_back(pairs.day1[i] + shift);
        serial2.push_back(pairs.day2[i] + shift);
      }
      const QuantLib::DayCounter counter = day_counter(peer.convention);

      // Where the peer and the module part, on the whole set (not timed).
      const Case& ours = module_case(peer.name);
      const auto calls = make_calls(ours, pairs);
      const frame::EntryPoint entry = entry_of(ours.function);
      double differ = 0;
      double differ_beyond_rounding = 0;
      double differ_reversed = 0;
      for (std::size_t i = 0; i < PAIRS; ++i) {
        const double theirs = peer_result(counter, peer.year_fraction, serial1[i], serial2[i]);
        const double mine = calls[i].invoke(entry).value();
        // Comparing bits is stricter than ==: 0.0 and -0.0 count as different, while two NaNs of
        // the same pattern count as equal.
        if (std::bit_cast<std::uint64_t>(theirs) != std::bit_cast<std::uint64_t>(mine)) {
          differ += 1;
          if (pairs.day1[i] > pairs.day2[i]) differ_reversed += 1;
          // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-12 for a
          // result of 0.25, 5e-11 for 50. If one side is NaN the comparison is false, so the pair
          // counts in differ alone.
          if (std::fabs(theirs - mine) > 1e-12 * std::fmax(1.0, std::fabs(mine))) differ_beyond_rounding += 1;
        }
      }

      std::size_t i = 0;
      for (auto _ : state) {
        benchmark::DoNotOptimize(peer_result(counter, peer.year_fraction, serial1[i], serial2[i]));
        // The mask wraps the index without a branch, which needs PAIRS to be a power of two: from
        // PAIRS - 1 the next index is 0.
        i = (i + 1) & (PAIRS - 1);
      }
      // The library may call the lambda several times while it settles the iteration count; the
      // tallies start at zero in each call and are assigned here, so they don't add up across
      // calls.
      state.counters["differ"] = differ;
      state.counters["differ_reversed"] = differ_reversed;
      state.counters["differ_beyond_rounding"] = differ_beyond_rounding;
      state.counters["pairs"] = static_cast<double>(PAIRS);
    });
  }

  // 30/360 where its rules bite: every pair of month ends (and 28 February of
  // leap years) of 1999..2005, both orders. Counted, and the peer timed on them.
  benchmark::RegisterBenchmark(PELO_PEER_NAME "/month-ends/YRDIF/30/360", [](benchmark::State& state) {
    using namespace std::chrono;
    std::vector<std::int32_t> ends;
    for (int y = 1999; y <= 2005; ++y) {
      for (unsigned m = 1; m <= 12; ++m) {
        const sys_days last{year{y} / month{m} / std::chrono::last};
        // Turns days since 1970 into day numbers from 1960, the scale that both refhost::Call and
        // the serial shift work from.
        ends.push_back(static_cast<std::int32_t>(last.time_since_epoch().count()) - EPOCH_SHIFT);
        // ends.back() is 29 February here, so one less is the 28th. Seven years give 84 month
        // ends, and 2000 and 2004 add one each: 86 dates.
        if (m == 2 && year{y}.is_leap()) ends.push_back(ends.back() - 1);
      }
    }
    const QuantLib::Date::serial_type shift = serial_of_day_zero();
    const QuantLib::DayCounter counter = day_counter(Convention::thirty_360_usa);
    const frame::EntryPoint entry = entry_of(Function::yrdif);
    std::vector<QuantLib::Date::serial_type> serial1;
    std::vector<QuantLib::Date::serial_type> serial2;
    double differ = 0;
    double differ_reversed = 0;
    double differ_beyond_rounding = 0;
    // Both loops run over the full list, so each date also meets itself: 86 * 86 = 7396 ordered
    // pairs.
    for (const std::int32_t a : ends) {
      for (const std::int32_t b : ends) {
        const double theirs = peer_result(counter, true, a + shift, b + shift);
        const double mine = refhost::Call(a, b, "30/360").invoke(entry).value();
        // Stored before the early continue, so the timed loop covers the agreeing pairs too.
        serial1.push_back(a + shift);
        serial2.push_back(b + shift);
        if (std::bit_cast<std::uint64_t>(theirs) == std::bit_cast<std::uint64_t>(mine)) continue;
        differ += 1;
        if (a > b) differ_reversed += 1;
        if (std::fabs(theirs - mine) > 1e-12 * std::fmax(1.0, std::fabs(mine))) differ_beyond_rounding += 1;
      }
    }
    std::size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(peer_result(counter, true, serial1[i], serial2[i]));
      // 7396 is no power of two, so the index wraps by comparison instead of by mask.
      i = i + 1 == serial1.size() ? 0 : i + 1;
    }
    state.counters["differ"] = differ;
    state.counters["differ_reversed"] = differ_reversed;
    state.counters["differ_beyond_rounding"] = differ_beyond_rounding;
    state.counters["pairs"] = static_cast<double>(serial1.size());
  });

  // The peer's two dates alone, from serial numbers.
  benchmark::RegisterBenchmark((std::string("piece/" PELO_PEER_NAME "-dates/") + MODERN.name).c_str(),
                               [](benchmark::State& state) {
                                 const DatePairs& pairs = pairs_for(MODERN);
                                 const QuantLib::Date::serial_type shift = serial_of_day_zero();
                                 std::size_t i = 0;
                                 for (auto _ : state) {
                                   const QuantLib::Date date1(pairs.day1[i] + shift);
                                   const QuantLib::Date date2(pairs.day2[i] + shift);
                                   // Nothing else reads the dates, so without these two calls the
                                   // compiler could drop their construction and time an empty
                                   // loop.
                                   benchmark::DoNotOptimize(date1);
                                   benchmark::DoNotOptimize(date2);
                                   i = (i + 1) & (PAIRS - 1);
                                 }
                               });
}

}  // namespace bench
