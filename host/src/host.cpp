#include "refhost/host.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "refhost/calendar.h"
#include "refhost/host_controls.h"

namespace refhost {
namespace {

thread_local Host* active_host = nullptr;

// A report that no active host collects goes to standard error, except where
// the program the host layer is built into owns the output (an R session,
// whose packages must not write to the process's streams): built with
// REFHOST_NO_STDERR it is dropped. The hosts bind under an activation, so
// only a module reporting outside any binding reaches this.
#ifdef REFHOST_NO_STDERR
#define REFHOST_UNATTENDED_REPORT(...) static_cast<void>(0)
#else
#define REFHOST_UNATTENDED_REPORT(...) static_cast<void>(std::fprintf(stderr, __VA_ARGS__))
#endif

constexpr std::array<unsigned char, 256> make_uppercase_table() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  return table;
}

constexpr std::array<unsigned char, 256> UPPERCASE_TABLE = make_uppercase_table();

}  // namespace

std::int64_t uppercase_service(unsigned char* bytes, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = UPPERCASE_TABLE[bytes[i]];
  return 0;
}

struct Host::Routines {
  static constexpr auto host_uppercase = &uppercase_service;
  static constexpr auto host_math_error = &Host::math_error;
  static constexpr auto host_report_error = &Host::report_error;
  static constexpr auto host_load_date = &load_date_service;
  static constexpr auto host_date_parts = &date_parts_service;
};

Host::Host() {
  std::memset(&record_, HOST_PRIVATE_FILL, sizeof record_);
  std::memset(&character_info_, HOST_PRIVATE_FILL, sizeof character_info_);

  // Every group the list uses gets its table; groups it does not use stay null.
  for (std::size_t group = 0; group < service_vector_.size(); ++group) {
    if (frame::SERVICE_SLOT_COUNTS[group] > 0) service_vector_[group] = &service_tables_[TABLE_OFFSETS[group]];
  }
  // This host's routine for every service of the list, found by the stub's
  // name: a service without a routine here, or a routine of the wrong type,
  // does not compile.
#define FRAME_HOST_SERVICE(name, ...) set_service<frame::name##_service>(Routines::name);
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE

  memory_.service.allocate = &Host::allocate;
  memory_.owner = this;

  record_.service_vector = service_vector_.data();
  record_.used_flags = used_flags_.data();
  record_.uppercase_table = UPPERCASE_TABLE.data();
  record_.memory_service = &memory_.service;
  // A character-info record that asks for the uppercase table.
  character_info_.fold_by_service = 0;
  record_.character_info = &character_info_;
}

Host::~Host() {
  if (active_host == this) active_host = nullptr;
  delete watch_.load();
}

void* Host::allocate(frame::MemoryService* self, std::int32_t size, std::int32_t flags) {
  // The module passes back the address of memory_.service, the first member of
  // a standard-layout Memory: the two addresses are interchangeable.
  const Host* host = reinterpret_cast<Memory*>(self)->owner;
  if (Watch* watch = host->watching()) {
    {
      const std::lock_guard lock(watch->mutex);
      watch->allocations.push_back({size, flags});
    }
    if (watch->fail_allocations.load()) return nullptr;
  }
  if (size <= 0) return nullptr;
  void* block = std::malloc(static_cast<std::size_t>(size));
  if (block != nullptr) std::memset(block, ALLOCATION_FILL, static_cast<std::size_t>(size));
  return block;
}

void Host::release(void* block) noexcept { std::free(block); }

std::int64_t Host::report_error(std::int32_t code, std::int32_t detail) {
  if (Host* host = active_host) {
    if (Watch* watch = host->watching()) {
      const std::lock_guard lock(watch->mutex);
      watch->error_reports.push_back({code, detail});
    }
  } else {
    REFHOST_UNATTENDED_REPORT("host: error %d (detail %d) reported\n", code, detail);
  }
  return 0;
}

std::int64_t Host::math_error(frame::MathErrorRecord* record) {
  if (Host* host = active_host) {
    if (Watch* watch = host->watching()) {
      const std::lock_guard lock(watch->mutex);
      watch->math_errors.push_back(*record);
    }
  } else {
    REFHOST_UNATTENDED_REPORT("host: math error in %s\n", record->name != nullptr ? record->name : "?");
  }
  return 0;
}

Host::Activation::Activation(Host& host) noexcept : previous_(active_host) { active_host = &host; }

Host::Activation::~Activation() { active_host = previous_; }

const unsigned char* Host::uppercase_table() noexcept { return UPPERCASE_TABLE.data(); }

}  // namespace refhost
