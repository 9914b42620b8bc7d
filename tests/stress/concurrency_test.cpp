// Many threads evaluate both functions at once over one bound module each;
// every result must equal the single-threaded result for the same arguments.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "refhost/host_controls.h"
#include "support/test_support.h"

namespace {

constexpr int THREADS = 8;
constexpr int CALLS_PER_THREAD = 200000;  // spread over both functions

struct Case {
  std::unique_ptr<refhost::Call> call;
  frame::EntryPoint entry;
  refhost::CallResult expected;
};

std::vector<Case> make_cases() {
  auto& yrdif = test_support::pelomane();
  auto& datdif = test_support::pelocrim();
  // One host folds through its service, the other through its table.
  refhost::controls(yrdif.host).set_fold_mode(refhost::FoldMode::service);
  refhost::controls(datdif.host).set_fold_mode(refhost::FoldMode::table);

  const char* texts[] = {"ACT/ACT", "act/360", "30/360", "Actual", "AGE", "ACT/365", "nonsense", ""};
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> date(-140000.0, 6600000.0);  // a few out of range
  std::vector<Case> cases;
  for (int i = 0; i < 2000; ++i) {
    const double a = date(random);
    const double b = i % 17 == 0 ? a : date(random);
    const char* text = texts[i % 8];
    const bool use_yrdif = i % 2 == 0;
    Case c;
    c.entry = use_yrdif ? yrdif.module.entry_point() : datdif.module.entry_point();
    if (use_yrdif && i % 10 == 0) {
      c.call = std::make_unique<refhost::Call>(a, b);
    } else {
      c.call = std::make_unique<refhost::Call>(a, b, text);
    }
    c.expected = c.call->invoke(c.entry);
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(Concurrency, ResultsFromManyThreadsEqualTheSingleThreadedOnes) {
  const std::vector<Case> cases = make_cases();
  std::atomic<long> mismatches{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      long local_mismatches = 0;
      // Each thread walks the cases from its own starting point and stride.
      std::size_t index = static_cast<std::size_t>(t) * 251;
      const std::size_t stride = 2 * static_cast<std::size_t>(t) + 1;
      for (int i = 0; i < CALLS_PER_THREAD; ++i) {
        const Case& c = cases[index % cases.size()];
        const refhost::CallResult result = c.call->invoke(c.entry);
        if (result.bits != c.expected.bits || result.status != c.expected.status) ++local_mismatches;
        index += stride;
      }
      mismatches += local_mismatches;
      calls += CALLS_PER_THREAD;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(calls.load(), static_cast<long>(THREADS) * CALLS_PER_THREAD);
  EXPECT_EQ(refhost::controls(test_support::pelomane().host).used_flag(164), 1);
  EXPECT_EQ(refhost::controls(test_support::pelomane().host).used_flag(0), 1);
}

}  // namespace
