#pragma once

#include <cstddef>
#include <cstdint>

namespace frame {

// A routine in one of the host's service group tables. The real signature of
// each routine is fixed by the service (see host_services.def); the table only
// stores the address.
using ServiceRoutine = void (*)();

// Entry G of the service vector points to the table of group G, an array of
// routine pointers indexed by slot.
using ServiceGroupTable = const ServiceRoutine*;

struct MemoryService;
using AllocateRoutine = void* (*)(MemoryService* self, std::int32_t size, std::int32_t flags);

// The host's allocator record. Only its first field is read by a module.
struct MemoryService {
  AllocateRoutine allocate;
};
static_assert(offsetof(MemoryService, allocate) == 0);

// The host's character-info record. Only `fold_by_service` is read (tested for
// nonzero): it makes the module uppercase through the host's service instead
// of through the uppercase table.
struct CharacterInfo {
  std::byte host_0[24];
  std::uint64_t fold_by_service;
};
static_assert(sizeof(CharacterInfo) == 32);
static_assert(offsetof(CharacterInfo, fold_by_service) == 24);

// The host's binding record, owned by the host and read-only to a module. The
// bytes not named here are the host's; a module never reads them.
struct HostRecord {
  const ServiceGroupTable* service_vector;
  unsigned char* used_flags;
  std::byte host_16[32];
  const unsigned char* uppercase_table;
  std::byte host_56[24];
  MemoryService* memory_service;
  std::byte host_88[16];
  const CharacterInfo* character_info;
};
static_assert(offsetof(HostRecord, service_vector) == 0);
static_assert(offsetof(HostRecord, used_flags) == 8);
static_assert(offsetof(HostRecord, uppercase_table) == 48);
static_assert(offsetof(HostRecord, memory_service) == 80);
static_assert(offsetof(HostRecord, character_info) == 104);
static_assert(sizeof(HostRecord) == 112);

// The math library's error record, as handed to its double-precision error hook:
// kind of error, function name, the two arguments and the result it will return.
struct MathErrorRecord {
  int type;
  const char* name;
  double arg1;
  double arg2;
  double retval;
};
static_assert(sizeof(MathErrorRecord) == 40);

}  // namespace frame
