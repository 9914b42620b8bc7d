#pragma once

#include <atomic>
#include <cstdint>

#include "frame/host_record.h"
#include "frame/service_list.h"

namespace frame {

// A call of a service of the list through a given host record: marks the
// service's group as used in that record's flags and calls the record's
// routine with the arguments unchanged, as its last act. A module's stubs
// make this call through the record the module was bound to.
template <typename S>
struct HostService;

template <int Group, int Slot, typename Result, typename... Args>
struct HostService<Service<Group, Slot, Result(Args...)>> {
  using Entry = Service<Group, Slot, Result(Args...)>;

  static Result call_through(const HostRecord& host, Args... args) {
    mark_used(host.used_flags[Group]);
    return Entry::from_entry(host.service_vector[Group][Slot])(args...);
  }

 private:
  // Leaves the group's byte at 1. The byte is shared by every thread of the
  // process, and a store takes its cache line away from the other cores even
  // when it writes the value already there, so threads evaluating at once
  // would pass that line back and forth on every service call. A byte that
  // already holds 1 is therefore only read, and a byte holding anything else
  // (cleared by the host, or never set) is written. Relaxed atomic accesses
  // are plain byte loads and stores here, and keep a host that clears the
  // byte while modules run on other threads free of a data race. Whether the
  // host's clear lands just before or just after the read, the outcome is one
  // the unconditional store could also give.
  static void mark_used(unsigned char& flag) noexcept {
    std::atomic_ref<unsigned char> used(flag);
    if (used.load(std::memory_order_relaxed) != 1) used.store(1, std::memory_order_relaxed);
  }
};

}  // namespace frame
