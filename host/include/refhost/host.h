#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/host_record.h"
#include "frame/service_list.h"

namespace refhost {

struct ErrorReport {
  std::int32_t code;
  std::int32_t detail;
};

struct Allocation {
  std::int32_t size;
  std::int32_t flags;
};

// The byte every block from the host's allocator is filled with, so that bytes
// a module leaves alone can be told apart.
inline constexpr unsigned char ALLOCATION_FILL = 0xA5;
// The byte the host puts into the parts of its records that a module must not read.
inline constexpr unsigned char HOST_PRIVATE_FILL = 0xEE;

// The reference host's side of a binding: the host record a module keeps, with
// its service vector, used flags, uppercase table, character-info record and
// allocator. One Host can serve any number of modules; it must outlive them.
// Not copyable or movable: modules hold its address. What only tests, fuzzers
// and benchmarks do with one (alter its services and settings, log what its
// allocator and error services are asked, make its allocator fail) is
// HostControls' (host_controls.h): a host that none watches keeps no log and
// takes no lock.
class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  const frame::HostRecord* record() const noexcept { return &record_; }

  // Frees a block that a module obtained from this host's allocator.
  static void release(void* block) noexcept;

  // While an Activation lives, error reports and math errors on this thread go
  // to this host (and are logged where HostControls watch it). The reference host activates itself around every
  // call that may report (describe_function).
  class Activation {
   public:
    explicit Activation(Host& host) noexcept;
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
    ~Activation();

   private:
    Host* previous_;
  };

  // The table every reference host uses: a-z to A-Z, every other byte unchanged.
  static const unsigned char* uppercase_table() noexcept;

 private:
  // What tests, fuzzers and benchmarks do with a host (host_controls.h).
  friend class HostControls;

  struct Memory {
    frame::MemoryService service;  // first member: the module passes its address back
    Host* owner;
  };

  // This host's routine of each service, under the stub's name (host.cpp).
  struct Routines;
  // The logs and the allocation failure of HostControls (host_controls.h),
  // made when first asked for.
  struct Watch;
  Watch* watching() const noexcept { return watch_.load(std::memory_order_acquire); }

  static void* allocate(frame::MemoryService* self, std::int32_t size, std::int32_t flags);
  static std::int64_t report_error(std::int32_t code, std::int32_t detail);
  static std::int64_t math_error(frame::MathErrorRecord* record);
  template <typename Service>
  void set_service(typename Service::Routine routine) noexcept {
    table_entry(Service::group, Service::slot) = Service::to_entry(routine);
  }
  frame::ServiceRoutine& table_entry(int group, int slot) noexcept {
    return service_tables_[static_cast<std::size_t>(TABLE_OFFSETS[static_cast<std::size_t>(group)] + slot)];
  }

  // The service tables of all groups, one after another, sized from the list.
  static constexpr std::array<int, frame::SERVICE_GROUP_COUNT + 1> TABLE_OFFSETS = [] {
    std::array<int, frame::SERVICE_GROUP_COUNT + 1> offsets{};
    for (std::size_t g = 0; g < frame::SERVICE_SLOT_COUNTS.size(); ++g) {
      offsets[g + 1] = offsets[g] + frame::SERVICE_SLOT_COUNTS[g];
    }
    return offsets;
  }();

  frame::HostRecord record_;
  std::array<unsigned char, 256> used_flags_{};
  std::array<frame::ServiceRoutine, TABLE_OFFSETS.back()> service_tables_{};
  std::array<frame::ServiceGroupTable, frame::SERVICE_GROUP_COUNT> service_vector_{};
  frame::CharacterInfo character_info_{};
  Memory memory_{};

  std::atomic<Watch*> watch_{nullptr};  // owned; none unless HostControls ask
};

// Uppercase service 0/331: replaces the bytes with their uppercase form.
std::int64_t uppercase_service(unsigned char* bytes, std::uint32_t length);

}  // namespace refhost
