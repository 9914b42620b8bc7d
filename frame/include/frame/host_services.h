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
// At -O2 this is four loads, one byte store and an indirect tail jump.
template <typename S>
struct HostService;

template <int Group, int Slot, typename Result, typename... Args>
struct HostService<Service<Group, Slot, Result(Args...)>> {
  using Entry = Service<Group, Slot, Result(Args...)>;

  static Result call(Args... args) { return call_through(*bound_host(), args...); }

  // The same through a host record given rather than the bound one.
  static Result call_through(const HostRecord& host, Args... args) {
    // Many threads may mark the same group at once; all store the value 1. An
    // atomic byte store is an ordinary byte store here and is not a data race.
    std::atomic_ref<unsigned char>(host.used_flags[Group]).store(1, std::memory_order_relaxed);
    return Entry::from_entry(host.service_vector[Group][Slot])(args...);
  }
};

#define FRAME_HOST_SERVICE(name, ...) inline constexpr auto name = &HostService<name##_service>::call;
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE

}  // namespace frame
