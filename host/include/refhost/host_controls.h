#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "refhost/host.h"

// What tests, fuzzers and benchmarks do with a reference host and no product
// does: watch or alter its services, its used flags and its uppercasing, make
// its allocator fail, and read what it logged. Kept apart from Host, so that
// the host every product ships has none of it: the logs and the failure flag
// are made when HostControls first ask for them (watch()), and until then the
// allocator and the error services log nothing and take no lock.
namespace refhost {

struct Host::Watch {
  std::atomic<bool> fail_allocations{false};
  std::mutex mutex;
  std::vector<Allocation> allocations;
  std::vector<ErrorReport> error_reports;
  std::vector<frame::MathErrorRecord> math_errors;
};

// How the host's character-info record asks a module to uppercase text.
enum class FoldMode {
  table_no_info,  // no character-info record: the uppercase table
  table,          // a record whose fold_by_service is 0: the uppercase table
  service,        // a record whose fold_by_service is 1: the uppercase service 0/331
};

class HostControls {
 public:
  explicit HostControls(Host& host) noexcept : host_(host) {}

  // Used-flag bytes, one per service group. Read and written as relaxed
  // atomics, as the modules' stubs do, so the host may clear them while
  // modules evaluate on other threads.
  unsigned char used_flag(int group) const noexcept {
    return std::atomic_ref<unsigned char>(host_.used_flags_[static_cast<std::size_t>(group)])
        .load(std::memory_order_relaxed);
  }
  void set_used_flag(int group, unsigned char value) noexcept {
    std::atomic_ref<unsigned char>(host_.used_flags_[static_cast<std::size_t>(group)])
        .store(value, std::memory_order_relaxed);
  }
  void set_used_flags(unsigned char value) noexcept {
    for (int group = 0; group < static_cast<int>(host_.used_flags_.size()); ++group) set_used_flag(group, value);
  }

  void set_fold_mode(FoldMode mode) noexcept {
    host_.character_info_.fold_by_service = mode == FoldMode::service ? 1 : 0;
    host_.record_.character_info = mode == FoldMode::table_no_info ? nullptr : &host_.character_info_;
  }
  // A character-info record whose fold_by_service holds exactly this value.
  void set_fold_by_service(std::uint64_t value) noexcept {
    host_.character_info_.fold_by_service = value;
    host_.record_.character_info = &host_.character_info_;
  }

  // Replaces the routine of one service of the list, e.g.
  //   controls.set_service<frame::host_load_date_service>(&my_load_date);
  // The routine must have the service's exact type.
  template <typename Service>
  void set_service(typename Service::Routine routine) noexcept {
    host_.set_service<Service>(routine);
  }
  template <typename Service>
  typename Service::Routine service() const noexcept {
    return Service::from_entry(host_.table_entry(Service::group, Service::slot));
  }

  // Points the host record at another 256-byte uppercase table (the caller's,
  // which must outlive its use); nullptr restores the host's own.
  void set_uppercase_table(const unsigned char* table) noexcept {
    host_.record_.uppercase_table = table != nullptr ? table : Host::uppercase_table();
  }

  // From the first call on (it is made once, whoever asks first), the
  // allocator logs every request and the error services every report made
  // while the host is active; the allocator can be told to fail. Every
  // accessor below starts the watch.
  Host::Watch& watch() {
    if (Host::Watch* watching = host_.watching()) return *watching;
    auto made = std::make_unique<Host::Watch>();
    Host::Watch* expected = nullptr;
    if (host_.watch_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *expected;
  }
  void set_allocation_failure(bool fail) { watch().fail_allocations.store(fail); }
  std::vector<Allocation> allocations() {
    Host::Watch& watching = watch();
    const std::lock_guard lock(watching.mutex);
    return watching.allocations;
  }
  // Reports received through the error services while the host was active.
  std::vector<ErrorReport> error_reports() {
    Host::Watch& watching = watch();
    const std::lock_guard lock(watching.mutex);
    return watching.error_reports;
  }
  std::vector<frame::MathErrorRecord> math_errors() {
    Host::Watch& watching = watch();
    const std::lock_guard lock(watching.mutex);
    return watching.math_errors;
  }
  void clear_logs() {
    Host::Watch& watching = watch();
    const std::lock_guard lock(watching.mutex);
    watching.allocations.clear();
    watching.error_reports.clear();
    watching.math_errors.clear();
  }

 private:
  Host& host_;
};

// The controls of a host, for a call or two: controls(host).set_fold_mode(...).
inline HostControls controls(Host& host) noexcept { return HostControls(host); }

}  // namespace refhost
