#pragma once

#include <cstdint>
#include <deque>

#include "bench_support.h"

// The groups of benchmarks, registered by bench_main.cpp in this order.
namespace bench {

inline constexpr std::int32_t SPAN_YEARS[] = {1, 10, 100, 1000, 10000};

// The pairs of one span, made once per process.
const DatePairs& span_pairs(std::int32_t years);

void register_boundary();
// The basis texts of CASES, each in a 200-byte field padded with blanks.
const std::deque<Case>& padded_cases();
// With PELO_BENCH_BASELINE_DIR naming a directory of module files built from
// an earlier revision (bench/baseline-modules), the boundary cases of 1901-2100,
// plain and padded, through those files, after checking that they give the
// current modules' bits; false, with a message, when they cannot be loaded or
// differ.
bool register_baseline();
void register_span();
void register_floors();
void register_pieces();
void register_peer();  // empty unless the peer library was found

// Checks, before anything is timed, that every floor gives the module's bits on
// every pair; false (with a message on standard error) when one does not.
bool floors_match_modules();

}  // namespace bench
