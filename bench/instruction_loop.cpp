// A fixed number of evaluations, for counting instructions under callgrind,
// which counts the same on a busy machine as on a quiet one: the difference
// between two counts, at N and at 2N evaluations, is N evaluations without the
// program's start and end (bench/instruction-counts).
//
//   instruction_loop module MODULE_FILE TEXT|- WIDTH COUNT
//       COUNT calls of the module's entry point through the reference host on
//       the benchmarks' 1901-2100 pairs; TEXT is the basis text (- for none),
//       WIDTH the field it is padded into with blanks (0: not padded)
//   instruction_loop host-floor YRDIF|DATDIF BASIS_CODE COUNT
//       the host floor of the same pairs: the evaluation with the reference
//       host's two date services called directly, the basis known in advance
//
// Prints a checksum of the result bits, so that no call can be left out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>

#include "bench_support.h"

namespace {

using bench::DatePairs;

template <bench::Function Fn, daycount::BasisCode B>
std::uint64_t run_host_floor(const DatePairs& pairs, long count) {
  std::uint64_t checksum = 0;
  for (long i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i) & (bench::PAIRS - 1);
    double value = 0.0;
    if constexpr (Fn == bench::Function::yrdif) {
      value = bench::yrdif_floor<B>(pairs.value1[k], pairs.value2[k], bench::host_breakdown);
    } else {
      value = bench::datdif_floor<B>(pairs.value1[k], pairs.value2[k], bench::host_breakdown);
    }
    checksum ^= std::bit_cast<std::uint64_t>(value) + static_cast<std::uint64_t>(i);
  }
  return checksum;
}

template <bench::Function Fn>
std::uint64_t host_floor(int basis, const DatePairs& pairs, long count) {
  switch (basis) {
    case daycount::BASIS_30_360:
      return run_host_floor<Fn, daycount::BASIS_30_360>(pairs, count);
    case daycount::BASIS_ACT_ACT:
      return run_host_floor<Fn, daycount::BASIS_ACT_ACT>(pairs, count);
    case daycount::BASIS_ACT_360:
      return run_host_floor<Fn, daycount::BASIS_ACT_360>(pairs, count);
    case daycount::BASIS_ACT_365:
      return run_host_floor<Fn, daycount::BASIS_ACT_365>(pairs, count);
    case daycount::BASIS_AGE:
      if constexpr (Fn == bench::Function::yrdif) return run_host_floor<Fn, daycount::BASIS_AGE>(pairs, count);
      [[fallthrough]];
    default:
      throw std::invalid_argument("no such basis code for this function: " + std::to_string(basis));
  }
}

long parse_count(const char* text) {
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || count <= 0) throw std::invalid_argument(std::string("bad count: ") + text);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const DatePairs& pairs = bench::pairs_for(bench::MODERN);
    const std::string mode = argc > 1 ? argv[1] : "";
    std::uint64_t checksum = 0;
    if (mode == "module" && argc == 6) {
      const auto bound = refhost::bind_file(argv[2]);
      const frame::EntryPoint entry = bound->function().entry;
      std::string text = argv[3];
      const long width = std::strtol(argv[4], nullptr, 10);
      if (width > 0 && static_cast<std::size_t>(width) > text.size()) text.resize(static_cast<std::size_t>(width), ' ');
      const long count = parse_count(argv[5]);
      std::deque<refhost::Call> calls;
      for (std::size_t k = 0; k < bench::PAIRS; ++k) {
        if (text == "-") {
          calls.emplace_back(pairs.value1[k], pairs.value2[k]);
        } else {
          calls.emplace_back(pairs.value1[k], pairs.value2[k], text);
        }
      }
      for (long i = 0; i < count; ++i) {
        checksum ^=
            calls[static_cast<std::size_t>(i) & (bench::PAIRS - 1)].invoke(entry).bits + static_cast<std::uint64_t>(i);
      }
    } else if (mode == "host-floor" && argc == 5) {
      const std::string function = argv[2];
      const int basis = std::atoi(argv[3]);
      const long count = parse_count(argv[4]);
      if (function == "YRDIF") {
        checksum = host_floor<bench::Function::yrdif>(basis, pairs, count);
      } else if (function == "DATDIF") {
        checksum = host_floor<bench::Function::datdif>(basis, pairs, count);
      } else {
        throw std::invalid_argument("no such function: " + function);
      }
    } else {
      std::fprintf(stderr,
                   "usage: instruction_loop module MODULE_FILE TEXT|- WIDTH COUNT\n"
                   "       instruction_loop host-floor YRDIF|DATDIF BASIS_CODE COUNT\n");
      return 2;
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(checksum));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "instruction_loop: %s\n", error.what());
    return 1;
  }
  return 0;
}
