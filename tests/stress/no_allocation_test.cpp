// An evaluation allocates nothing and takes no lock. This program replaces the
// process's malloc family and operator new, and the mutex lock, with counting
// versions; the modules' calls resolve to them like any other caller's.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "refhost/host_controls.h"
#include "support/test_support.h"

// Counts heap allocations and mutex locks across the whole process by defining the allocation
// functions and the lock itself, each of which bumps a counter and forwards to the C library. The
// tests compare a counter before and after a stretch of code, so only the difference matters. The
// first test shows that the counters move at all, without which the zeros demanded by the second
// would prove nothing. Releasing memory is not counted.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

std::atomic<long> allocations{0};
std::atomic<long> locks{0};

}  // namespace

extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }

// Calls __libc_malloc directly, since going through the malloc above would count one new twice.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = __libc_malloc(size)) return block;
  throw std::bad_alloc();
}
// Adds no count of its own: operator new already counts the block.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t) noexcept { __libc_free(block); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // RTLD_NEXT finds the definition after this one in the search order; a call by plain name would
  // recurse into this function.
  static const Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  locks.fetch_add(1, std::memory_order_relaxed);
  return next(mutex);
}

namespace {

TEST(NoAllocation, TheCountersSeeAllocationsAndLocks) {
  const long before = allocations.load();
  std::vector<int>* probe = new std::vector<int>(100);
  delete probe;
  void* block = std::malloc(16);
  std::free(block);
  // Three at least: the vector object, its buffer of 100 ints and the malloc block.
  EXPECT_GE(allocations.load() - before, 3);

  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  const long locks_before = locks.load();
  pthread_mutex_lock(&mutex);
  pthread_mutex_unlock(&mutex);
  EXPECT_EQ(locks.load() - locks_before, 1);
}

TEST(NoAllocation, EvaluationsAllocateNothingAndTakeNoLock) {
  auto& yrdif = test_support::pelomane();
  auto& datdif = test_support::pelocrim();
  refhost::controls(yrdif.host).set_fold_mode(refhost::FoldMode::service);
  // Built before the counters are read, because make_unique and the growing vector allocate.
  std::vector<std::unique_ptr<refhost::Call>> calls;
  for (const char* text : {"ACT/ACT", "act/360", "30/360", "Actual", "AGE", "ACT/365", "bad", ""}) {
    calls.push_back(std::make_unique<refhost::Call>(21564.0, 22116.0, text));
    calls.push_back(std::make_unique<refhost::Call>(22116.5, -1000.0, text));
  }
  calls.push_back(std::make_unique<refhost::Call>(21564.0, 22116.0));
  // A first date far beyond the usable range, so that the path for invalid arguments is measured
  // too.
  calls.push_back(std::make_unique<refhost::Call>(1e9, 22116.0, "ACT/ACT"));

  const long allocations_before = allocations.load();
  const long locks_before = locks.load();
  long evaluations = 0;
  for (int round = 0; round < 1000; ++round) {
    for (const auto& call : calls) {
      call->invoke(yrdif.module.entry_point());
      // The call without a basis has two arguments and goes to the first module only.
      if (call->block().argument_count == 3) call->invoke(datdif.module.entry_point());
      ++evaluations;
    }
  }
  EXPECT_EQ(allocations.load() - allocations_before, 0) << "over " << evaluations << " rounds";
  EXPECT_EQ(locks.load() - locks_before, 0);
}

}  // namespace
