#pragma once

#include <atomic>
#include <cstdint>

#include "frame/host_record.h"
#include "frame/service_list.h"

namespace frame {

// The module's one variable: the host record handed over by mcn_main. It is
// written by mcn_main before the host calls anything that reads it; relaxed
// atomic access costs a plain load on the targets we build for and keeps a
// host that rebinds during evaluations free of undefined behaviour.
extern std::atomic<const HostRecord*> bound_host_pointer;

inline const HostRecord* bound_host() noexcept { return bound_host_pointer.load(std::memory_order_relaxed); }

// Stores the record; returns nothing of the old binding, which is not released.
inline void bind_host(const HostRecord* host) noexcept { bound_host_pointer.store(host, std::memory_order_relaxed); }

// A stub for a service of the list: marks the service's group as used and
// calls the bound host's routine with its arguments unchanged, as its last act.
// At -O2 this is five loads, a compare, a byte store only when the byte is not
// yet 1, and an indirect tail jump.
template <typename S>
struct HostService;

template <int Group, int Slot, typename Result, typename... Args>
struct HostService<Service<Group, Slot, Result(Args...)>> {
  using Entry = Service<Group, Slot, Result(Args...)>;

  static Result call(Args... args) { return call_through(*bound_host(), args...); }

  // The same through a host record given rather than the bound one.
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

#define FRAME_HOST_SERVICE(name, ...) inline constexpr auto name = &HostService<name##_service>::call;
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE

}  // namespace frame
