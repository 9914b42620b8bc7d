#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/host_record.h"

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

// Service groups and slots this host offers.
inline constexpr int GROUP_COUNT = 165;
inline constexpr int GROUP_UPPERCASE = 0;
inline constexpr int SLOT_UPPERCASE = 331;
inline constexpr int GROUP_MATH = 1;
inline constexpr int SLOT_MATH_ERROR = 2;
inline constexpr int GROUP_ERRORS = 39;
inline constexpr int SLOT_REPORT_ERROR = 4;
inline constexpr int GROUP_CALENDAR = 164;
inline constexpr int SLOT_LOAD_DATE = 9;
inline constexpr int SLOT_DATE_PARTS = 21;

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

  // Used-flag bytes, one per service group.
  unsigned char used_flag(int group) const noexcept;
  void set_used_flags(unsigned char value) noexcept;

  void set_fold_mode(FoldMode mode) noexcept;

  // Replaces one service routine (tests use this to watch or alter services).
  void set_service(int group, int slot, frame::ServiceRoutine routine);
  frame::ServiceRoutine service(int group, int slot) const;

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

  static void* allocate(frame::MemoryService* self, std::int32_t size, std::int32_t flags);
  static std::int64_t report_error(std::int32_t code, std::int32_t detail);
  static std::int64_t math_error(frame::MathErrorRecord* record);
  frame::ServiceRoutine* slot_address(int group, int slot);

  frame::HostRecord record_;
  std::array<unsigned char, 256> used_flags_{};
  std::array<frame::ServiceRoutine, SLOT_UPPERCASE + 1> group_uppercase_{};
  std::array<frame::ServiceRoutine, SLOT_MATH_ERROR + 1> group_math_{};
  std::array<frame::ServiceRoutine, SLOT_REPORT_ERROR + 1> group_errors_{};
  std::array<frame::ServiceRoutine, SLOT_DATE_PARTS + 1> group_calendar_{};
  std::array<frame::ServiceGroupTable, GROUP_COUNT> service_vector_{};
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
