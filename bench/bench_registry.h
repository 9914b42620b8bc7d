#pragma once

#include <cstdint>

#include "bench_support.h"

// The groups of benchmarks, registered by bench_main.cpp in this order.
namespace bench {

inline constexpr std::int32_t SPAN_YEARS[] = {1, 10, 100, 1000, 10000};

// The pairs of one span, made once per process.
const DatePairs& span_pairs(std::int32_t years);

void register_boundary();
void register_span();
void register_floors();
void register_pieces();
void register_peer();  // empty unless the peer library was found

// Checks, before anything is timed, that every floor gives the module's bits on
// every pair; false (with a message on standard error) when one does not.
bool floors_match_modules();

}  // namespace bench
