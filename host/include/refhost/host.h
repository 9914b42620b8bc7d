#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/host_record.h"
#include "frame/service_list.h"

namespace refhost {

// How the host's character-info record asks a module to uppercase text.
enum class FoldMode {
  table_no_info,  // no character-info record: the uppercase table
  table,          // a record whose fold_by_service is 0: the uppercase table
  service,        // a record whose fold_by_service is 1: the uppercase service 0/331
};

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
// Not copyable or movable: modules hold its address.
class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  const frame::HostRecord* record() const noexcept { return &record_; }

  // Used-flag bytes, one per service group. Read and written as relaxed
  // atomics, as the modules' stubs do, so the host may clear them while
  // modules evaluate on other threads.
  unsigned char used_flag(int group) const noexcept;
  void set_used_flag(int group, unsigned char value) noexcept;
  void set_used_flags(unsigned char value) noexcept;

  void set_fold_mode(FoldMode mode) noexcept;
  // A character-info record whose fold_by_service holds exactly this value.
  void set_fold_by_service(std::uint64_t value) noexcept;

  // Replaces the routine of one service of the list (tests and benchmarks use
  // this to watch or alter services), e.g.
  //   host.set_service<frame::host_load_date_service>(&my_load_date);
  // The routine must have the service's exact type.
  template <typename Service>
  void set_service(typename Service::Routine routine) noexcept {
    table_entry(Service::group, Service::slot) = Service::to_entry(routine);
  }
  template <typename Service>
  typename Service::Routine service() const noexcept {
    return Service::from_entry(const_cast<Host*>(this)->table_entry(Service::group, Service::slot));
  }

  // Points the host record at another 256-byte uppercase table (the caller's,
  // which must outlive its use); nullptr restores this host's own.
  void set_uppercase_table(const unsigned char* table) noexcept;

  // Allocator: counts and logs every request; can be told to fail.
  void set_allocation_failure(bool fail) noexcept { fail_allocations_.store(fail); }
  std::vector<Allocation> allocations() const;
  // Frees a block that a module obtained from this host's allocator.
  static void release(void* block) noexcept;

  // Reports received through the error services while this host was active.
  std::vector<ErrorReport> error_reports() const;
  std::vector<frame::MathErrorRecord> math_errors() const;
  void clear_logs();

  // While an Activation lives, error reports and math errors on this thread are
  // collected by this host. The reference host activates itself around every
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
  struct Memory {
    frame::MemoryService service;  // first member: the module passes its address back
    Host* owner;
  };

  // This host's routine of each service, under the stub's name (host.cpp).
  struct Routines;

  static void* allocate(frame::MemoryService* self, std::int32_t size, std::int32_t flags);
  static std::int64_t report_error(std::int32_t code, std::int32_t detail);
  static std::int64_t math_error(frame::MathErrorRecord* record);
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

  std::atomic<bool> fail_allocations_{false};
  mutable std::mutex log_mutex_;
  std::vector<Allocation> allocations_;
  std::vector<ErrorReport> error_reports_;
  std::vector<frame::MathErrorRecord> math_errors_;
};

// Uppercase service 0/331: replaces the bytes with their uppercase form.
std::int64_t uppercase_service(unsigned char* bytes, std::uint32_t length);

}  // namespace refhost
