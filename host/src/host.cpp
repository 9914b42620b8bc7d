#include "refhost/host.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "refhost/calendar.h"

namespace refhost {
namespace {

thread_local Host* active_host = nullptr;

constexpr std::array<unsigned char, 256> make_uppercase_table() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  return table;
}

constexpr std::array<unsigned char, 256> UPPERCASE_TABLE = make_uppercase_table();

template <typename Routine>
frame::ServiceRoutine as_service(Routine routine) {
  return reinterpret_cast<frame::ServiceRoutine>(routine);
}

}  // namespace

std::int64_t uppercase_service(unsigned char* bytes, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = UPPERCASE_TABLE[bytes[i]];
  return 0;
}

Host::Host() {
  std::memset(&record_, HOST_PRIVATE_FILL, sizeof record_);
  std::memset(&character_info_, HOST_PRIVATE_FILL, sizeof character_info_);

  group_uppercase_[SLOT_UPPERCASE] = as_service(&uppercase_service);
  group_math_[SLOT_MATH_ERROR] = as_service(&Host::math_error);
  group_errors_[SLOT_REPORT_ERROR] = as_service(&Host::report_error);
  group_calendar_[SLOT_LOAD_DATE] = as_service(&load_date_service);
  group_calendar_[SLOT_DATE_PARTS] = as_service(&date_parts_service);
  service_vector_[GROUP_UPPERCASE] = group_uppercase_.data();
  service_vector_[GROUP_MATH] = group_math_.data();
  service_vector_[GROUP_ERRORS] = group_errors_.data();
  service_vector_[GROUP_CALENDAR] = group_calendar_.data();

  memory_.service.allocate = &Host::allocate;
  memory_.owner = this;

  record_.service_vector = service_vector_.data();
  record_.used_flags = used_flags_.data();
  record_.uppercase_table = UPPERCASE_TABLE.data();
  record_.memory_service = &memory_.service;
  set_fold_mode(FoldMode::table);
}

Host::~Host() {
  if (active_host == this) active_host = nullptr;
}

unsigned char Host::used_flag(int group) const noexcept { return used_flags_[static_cast<std::size_t>(group)]; }

void Host::set_used_flags(unsigned char value) noexcept { used_flags_.fill(value); }

void Host::set_fold_mode(FoldMode mode) noexcept {
  character_info_.fold_by_service = mode == FoldMode::service ? 1 : 0;
  record_.character_info = mode == FoldMode::table_no_info ? nullptr : &character_info_;
}

frame::ServiceRoutine* Host::slot_address(int group, int slot) {
  auto pick = [&](auto& table) -> frame::ServiceRoutine* {
    if (slot < 0 || static_cast<std::size_t>(slot) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(slot)];
  };
  switch (group) {
    case GROUP_UPPERCASE:
      return pick(group_uppercase_);
    case GROUP_MATH:
      return pick(group_math_);
    case GROUP_ERRORS:
      return pick(group_errors_);
    case GROUP_CALENDAR:
      return pick(group_calendar_);
    default:
      return nullptr;
  }
}

void Host::set_service(int group, int slot, frame::ServiceRoutine routine) {
  frame::ServiceRoutine* entry = slot_address(group, slot);
  if (entry == nullptr) {
    throw std::out_of_range("no service " + std::to_string(group) + "/" + std::to_string(slot));
  }
  *entry = routine;
}

frame::ServiceRoutine Host::service(int group, int slot) const {
  frame::ServiceRoutine* entry = const_cast<Host*>(this)->slot_address(group, slot);
  return entry == nullptr ? nullptr : *entry;
}

void* Host::allocate(frame::MemoryService* self, std::int32_t size, std::int32_t flags) {
  // The module passes back the address of memory_.service, the first member of
  // a standard-layout Memory: the two addresses are interchangeable.
  Host* host = reinterpret_cast<Memory*>(self)->owner;
  {
    const std::lock_guard lock(host->log_mutex_);
    host->allocations_.push_back({size, flags});
  }
  if (host->fail_allocations_.load() || size <= 0) return nullptr;
  void* block = std::malloc(static_cast<std::size_t>(size));
  if (block != nullptr) std::memset(block, ALLOCATION_FILL, static_cast<std::size_t>(size));
  return block;
}

void Host::release(void* block) noexcept { std::free(block); }

std::int64_t Host::report_error(std::int32_t code, std::int32_t detail) {
  if (Host* host = active_host) {
    const std::lock_guard lock(host->log_mutex_);
    host->error_reports_.push_back({code, detail});
  } else {
    std::fprintf(stderr, "host: error %d (detail %d) reported\n", code, detail);
  }
  return 0;
}

std::int64_t Host::math_error(frame::MathErrorRecord* record) {
  if (Host* host = active_host) {
    const std::lock_guard lock(host->log_mutex_);
    host->math_errors_.push_back(*record);
  } else {
    std::fprintf(stderr, "host: math error in %s\n", record->name != nullptr ? record->name : "?");
  }
  return 0;
}

std::vector<Allocation> Host::allocations() const {
  const std::lock_guard lock(log_mutex_);
  return allocations_;
}

std::vector<ErrorReport> Host::error_reports() const {
  const std::lock_guard lock(log_mutex_);
  return error_reports_;
}

std::vector<frame::MathErrorRecord> Host::math_errors() const {
  const std::lock_guard lock(log_mutex_);
  return math_errors_;
}

void Host::clear_logs() {
  const std::lock_guard lock(log_mutex_);
  allocations_.clear();
  error_reports_.clear();
  math_errors_.clear();
}

Host::Activation::Activation(Host& host) noexcept : previous_(active_host) { active_host = &host; }

Host::Activation::~Activation() { active_host = previous_; }

const unsigned char* Host::uppercase_table() noexcept { return UPPERCASE_TABLE.data(); }

}  // namespace refhost
