#pragma once

#include <atomic>

#include "frame/host_record.h"
#include "frame/host_services.h"
#include "frame/service_list.h"

// The module's side of the binding: the one variable that keeps the host
// record mcn_main was given, and the service stubs that call through it. Only
// the modules and the frame's own tests see this header; a host calls through
// the record it holds (frame/host_services.h) and never reaches the variable.
namespace frame {

// The module's one variable: the host record handed over by mcn_main. It is
// written by mcn_main before the host calls anything that reads it; relaxed
// atomic access costs a plain load on the targets we build for and keeps a
// host that rebinds during evaluations free of undefined behaviour.
extern std::atomic<const HostRecord*> bound_host_pointer;

inline const HostRecord* bound_host() noexcept { return bound_host_pointer.load(std::memory_order_relaxed); }

// Stores the record; returns nothing of the old binding, which is not released.
inline void bind_host(const HostRecord* host) noexcept { bound_host_pointer.store(host, std::memory_order_relaxed); }

// A stub for a service of the list, with exactly the service's signature:
// marks the service's group as used and calls the bound host's routine with
// its arguments unchanged, as its last act (HostService::call_through on the
// bound record). At -O2 this is five loads, a compare, a byte store only when
// the byte is not yet 1, and an indirect tail jump.
template <typename S>
struct ServiceStub;

template <int Group, int Slot, typename Result, typename... Args>
struct ServiceStub<Service<Group, Slot, Result(Args...)>> {
  static Result call(Args... args) {
    return HostService<Service<Group, Slot, Result(Args...)>>::call_through(*bound_host(), args...);
  }
};

#define FRAME_HOST_SERVICE(name, ...) inline constexpr auto name = &ServiceStub<name##_service>::call;
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE

}  // namespace frame
