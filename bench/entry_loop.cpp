// The baseline of the Python package's benchmark (bench/pelo_bench.py): the
// entry point called in a plain C++ loop through the reference host, one thread.
// The call is laid out once and each element sets its two dates and is invoked,
// its result bits stored in an array: the least any host of these modules can
// spend per element.
//
//   entry_loop MODULE_FILE BASIS|- DATES1 DATES2 REPEATS
//
// DATES1 and DATES2 are files of native float64 day numbers. Prints the best
// processor time per element over the repeats in nanoseconds (processor time,
// not wall time: the machine is shared), then a checksum of the result bits
// (so that the loop cannot be left out).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/call.h"
#include "refhost/registry.h"

namespace {

std::vector<double> read_dates(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> dates(bytes.size() / sizeof(double));
  std::memcpy(dates.data(), bytes.data(), dates.size() * sizeof(double));
  return dates;
}

double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: entry_loop MODULE_FILE BASIS|- DATES1 DATES2 REPEATS\n");
    return 2;
  }
  try {
    const auto bound = refhost::bind_file(argv[1]);
    const frame::EntryPoint entry = bound->function().entry;
    const std::string basis = argv[2];
    const std::vector<double> first = read_dates(argv[3]);
    const std::vector<double> second = read_dates(argv[4]);
    if (first.size() != second.size() || first.empty()) throw std::runtime_error("date files of different sizes");
    const int repeats = std::stoi(argv[5]);
    std::vector<std::uint64_t> results(first.size());

    refhost::Call call(0.0, 0.0, basis == "-" ? std::nullopt : std::optional<std::string_view>(basis),
                       refhost::Call::borrow_text);
    double best = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < repeats; ++repeat) {
      const double start = processor_seconds();
      for (std::size_t i = 0; i < first.size(); ++i) {
        call.set_date_bits(0, std::bit_cast<std::uint64_t>(first[i]));
        call.set_date_bits(1, std::bit_cast<std::uint64_t>(second[i]));
        results[i] = call.invoke(entry).bits;
      }
      const double spent = processor_seconds() - start;
      best = std::min(best, spent * 1e9 / static_cast<double>(first.size()));
    }
    std::uint64_t checksum = 0;
    for (const std::uint64_t bits : results) checksum ^= bits;
    std::printf("%.3f %016llx\n", best, static_cast<unsigned long long>(checksum));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "entry_loop: %s\n", error.what());
    return 1;
  }
  return 0;
}
