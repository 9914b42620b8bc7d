#pragma once

#include <array>
#include <cstdint>

#include "frame/host_record.h"

// The host services a module calls, as types made from the one list in
// host_services.def: for each, its group, its slot and the exact type of the
// host's routine. The calls (host_services.h) go through these types, and a
// host fills its tables through them, so a routine of the wrong type does not
// compile on either side.
namespace frame {

template <int Group, int Slot, typename Signature>
struct Service;

template <int Group, int Slot, typename Result, typename... Args>
struct Service<Group, Slot, Result(Args...)> {
  static constexpr int group = Group;
  static constexpr int slot = Slot;
  using Routine = Result (*)(Args...);

  // The table entry is an untyped routine pointer; these two conversions, both
  // of this service's own type, are the only ones made.
  static ServiceRoutine to_entry(Routine routine) noexcept { return reinterpret_cast<ServiceRoutine>(routine); }
  static Routine from_entry(ServiceRoutine entry) noexcept { return reinterpret_cast<Routine>(entry); }
};

#define FRAME_HOST_SERVICE(name, group, slot, result, ...) \
  using name##_service = Service<group, slot, result(__VA_ARGS__)>;
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE

// Where each service sits, for sizing a host's tables.
struct ServicePlace {
  int group;
  int slot;
};

inline constexpr ServicePlace SERVICE_PLACES[] = {
#define FRAME_HOST_SERVICE(name, group, slot, ...) {group, slot},
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE
};

// One more than the highest group used: the length of the service vector.
inline constexpr int SERVICE_GROUP_COUNT = [] {
  int count = 0;
  for (const ServicePlace& place : SERVICE_PLACES) count = place.group + 1 > count ? place.group + 1 : count;
  return count;
}();

// One more than the highest slot used in each group (0 for a group not used):
// the length of that group's table.
inline constexpr std::array<int, SERVICE_GROUP_COUNT> SERVICE_SLOT_COUNTS = [] {
  std::array<int, SERVICE_GROUP_COUNT> counts{};
  for (const ServicePlace& place : SERVICE_PLACES) {
    int& count = counts[static_cast<std::size_t>(place.group)];
    count = place.slot + 1 > count ? place.slot + 1 : count;
  }
  return counts;
}();

}  // namespace frame
