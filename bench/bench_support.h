#pragma once

// What the evaluation benchmarks share: the fixed, seeded sets of date pairs,
// the loaded modules, the cases (function and basis text), and the floors, the
// same results computed from day numbers without text and without the host.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "daycount/basis.h"
#include "daycount/evaluation.h"
#include "refhost/calendar.h"
#include "refhost/call.h"
#include "refhost/functions.h"
#include "refhost/host.h"

namespace bench {

// Pairs per set: a power of two, so the loops cycle through them with a mask;
// small enough that their argument blocks stay in the second-level cache.
inline constexpr std::size_t PAIRS = 1024;

// Day 0 of the host's calendar, 1960-01-01, in days since 1970-01-01.
inline constexpr std::int32_t EPOCH_SHIFT = -3653;

// The usable date range of the modules.
inline constexpr std::int32_t FIRST_USABLE_DAY = -138061;  // 1582-01-01
inline constexpr std::int32_t LAST_USABLE_DAY = 6589335;   // 20000-12-26

struct DateRange {
  const char* name;
  std::int32_t first_day;
  std::int32_t last_day;
};

// 1901-01-01 .. 2100-12-31: the years a peer library also covers.
inline constexpr DateRange MODERN{"1901-2100", -21549, 51499};
// The whole usable range.
inline constexpr DateRange WHOLE{"1582-20000", FIRST_USABLE_DAY, LAST_USABLE_DAY};

// Two whole day numbers, also kept as the host's date values.
struct DatePairs {
  std::vector<std::int32_t> day1;
  std::vector<std::int32_t> day2;
  std::vector<double> value1;
  std::vector<double> value2;
};

// A uniform draw in [low, high] from a generator whose output is fixed by the
// standard (mt19937_64), with a mapping of our own: distributions differ
// between standard libraries, the sets must not.
inline std::int32_t draw(std::mt19937_64& engine, std::int64_t low, std::int64_t high) {
  const auto width = static_cast<std::uint64_t>(high - low + 1);
  return static_cast<std::int32_t>(low + static_cast<std::int64_t>(engine() % width));
}

inline DatePairs make_pairs(std::int32_t first_day, std::int32_t last_day, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  DatePairs pairs;
  for (std::size_t i = 0; i < PAIRS; ++i) {
    pairs.day1.push_back(draw(engine, first_day, last_day));
    pairs.day2.push_back(draw(engine, first_day, last_day));
  }
  for (std::size_t i = 0; i < PAIRS; ++i) {
    pairs.value1.push_back(pairs.day1[i]);
    pairs.value2.push_back(pairs.day2[i]);
  }
  return pairs;
}

inline const DatePairs& pairs_for(const DateRange& range) {
  static const DatePairs modern = make_pairs(MODERN.first_day, MODERN.last_day, 19012100);
  static const DatePairs whole = make_pairs(WHOLE.first_day, WHOLE.last_day, 158220000);
  return range.first_day == MODERN.first_day ? modern : whole;
}

// Pairs about `years` apart, in either order, anywhere in the usable range.
inline DatePairs make_span_pairs(std::int32_t years) {
  std::mt19937_64 engine(static_cast<std::uint64_t>(years) * 7919 + 1);
  const auto span_days = static_cast<std::int32_t>(static_cast<double>(years) * 365.2425);
  DatePairs pairs;
  for (std::size_t i = 0; i < PAIRS; ++i) {
    const std::int32_t length = span_days + draw(engine, -30, 30);
    const std::int32_t start = draw(engine, FIRST_USABLE_DAY, LAST_USABLE_DAY - length);
    const bool reversed = (engine() & 1) != 0;
    pairs.day1.push_back(reversed ? start + length : start);
    pairs.day2.push_back(reversed ? start : start + length);
  }
  for (std::size_t i = 0; i < PAIRS; ++i) {
    pairs.value1.push_back(pairs.day1[i]);
    pairs.value2.push_back(pairs.day2[i]);
  }
  return pairs;
}

enum class Function { yrdif, datdif };

// The built functions, bound through the host layer once per process.
inline const refhost::BoundFunction& bound(Function function) {
  static const refhost::BoundFunction yrdif(refhost::YRDIF, PELOMANE_PATH);
  static const refhost::BoundFunction datdif(refhost::DATDIF, PELOCRIM_PATH);
  return function == Function::yrdif ? yrdif : datdif;
}

// One evaluation case: the function, the basis text as a user writes it (null
// for YRDIF with two arguments) and the rule that text names.
struct Case {
  const char* name;
  Function function;
  const char* basis_text;
  daycount::BasisCode basis;
};

inline const Case CASES[] = {
    {"YRDIF/30/360", Function::yrdif, "30/360", daycount::BASIS_30_360},
    {"YRDIF/ACT/ACT", Function::yrdif, "ACT/ACT", daycount::BASIS_ACT_ACT},
    {"YRDIF/Actual", Function::yrdif, "Actual", daycount::BASIS_ACT_ACT},
    {"YRDIF/act/360", Function::yrdif, "act/360", daycount::BASIS_ACT_360},
    {"YRDIF/ACT/365", Function::yrdif, "ACT/365", daycount::BASIS_ACT_365},
    {"YRDIF/AGE", Function::yrdif, "AGE", daycount::BASIS_AGE},
    {"YRDIF/two-arguments", Function::yrdif, nullptr, daycount::BASIS_AGE},
    {"DATDIF/30/360", Function::datdif, "30/360", daycount::BASIS_30_360},
    {"DATDIF/ACT/ACT", Function::datdif, "ACT/ACT", daycount::BASIS_ACT_ACT},
    {"DATDIF/act/360", Function::datdif, "act/360", daycount::BASIS_ACT_360},
    {"DATDIF/Actual", Function::datdif, "Actual", daycount::BASIS_ACT_ACT},
};

inline frame::EntryPoint entry_of(Function function) { return bound(function).entry(); }

// The argument blocks of a case over a set of pairs, laid out before any timing.
// A deque, because a Call's block points into the Call itself.
inline std::deque<refhost::Call> make_calls(const Case& c, const DatePairs& pairs) {
  std::deque<refhost::Call> calls;
  for (std::size_t i = 0; i < PAIRS; ++i) {
    if (c.basis_text == nullptr) {
      calls.emplace_back(pairs.value1[i], pairs.value2[i]);
    } else {
      calls.emplace_back(pairs.value1[i], pairs.value2[i], c.basis_text);
    }
  }
  return calls;
}

using Ymd = daycount::CalendarDate;

// The standard library's breakdown of a whole day number of the host's calendar.
inline Ymd std_breakdown(std::int32_t day) noexcept {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day + EPOCH_SHIFT}}};
  return {static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month())),
          static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()))};
}

// The reference host's breakdown through its two services, as a module makes it:
// load the date, take its parts, truncate each part.
inline Ymd host_breakdown(double value) noexcept {
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  const double loaded = refhost::load_date_service(value);
  refhost::date_parts_service(&year, &month, &day, loaded);
  // Each part is read and truncated on its own, as in the module. Left alone,
  // the vectoriser reads year and month with one 16-byte load, which cannot be
  // forwarded from the service's two 8-byte stores and stalls for a dozen
  // cycles: a cost of this benchmark, not of the host.
  asm("" : "+x"(year), "+x"(month), "+x"(day));
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

// The least work that gives a case's bits for a basis known in advance: the
// modules' own evaluation after the argument checks, with Breakdown(date) in
// place of the host's services. D is the date type the breakdown takes (a
// whole day number, or the host's date value).
template <daycount::BasisCode Basis, typename D, typename Breakdown>
inline double yrdif_floor(D date1, D date2, Breakdown breakdown) noexcept {
  return daycount::year_difference(date1, date2, Basis, breakdown);
}

template <daycount::BasisCode Basis, typename D, typename Breakdown>
inline double datdif_floor(D date1, D date2, Breakdown breakdown) noexcept {
  return static_cast<double>(daycount::day_difference(date1, date2, Basis, breakdown));
}

}  // namespace bench
