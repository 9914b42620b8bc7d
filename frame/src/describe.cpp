/*
 * Answers the host's request for a description of the module's function. describe_function picks
 * the arguments for the requested kind, and build_descriptor allocates a block through the bound
 * host and copies them in. The binding must therefore come first, as bound_host() is dereferenced
 * without a check.
 */
#include <cstdint>
#include <cstring>

#include "frame/bound_host.h"
#include "frame/module_definition.h"

namespace frame {

void* build_descriptor(std::int32_t kind, std::int32_t count, const FunctionDefinitionRecord* definition,
                       const EntryPoint* entries) {
  // Rejecting other kinds here lets each later two-way choice treat "not a definition" as an
  // entry-point list.
  if (kind != DESCRIBE_DEFINITION && kind != DESCRIBE_ENTRY_POINTS) return nullptr;

  // The size is a 32-bit value; computed unsigned so that no count overflows.
  const auto size =
      kind == DESCRIBE_DEFINITION
          ? static_cast<std::int32_t>(DEFINITION_DESCRIPTOR_SIZE)
          : static_cast<std::int32_t>(static_cast<std::uint32_t>(ENTRY_POINT_LIST_HEADER) +
                                      static_cast<std::uint32_t>(ENTRY_POINT_SIZE) * static_cast<std::uint32_t>(count));
  MemoryService* memory = bound_host()->memory_service;
  void* block = memory->allocate(memory, size, DESCRIPTOR_ALLOC_FLAGS);
  if (block == nullptr) {
    host_report_error(ERROR_ALLOCATION_FAILED, 0);
    return nullptr;
  }

  // Field by field: the bytes between the fields keep what the allocator left.
  auto* bytes = static_cast<unsigned char*>(block);
  if (kind == DESCRIBE_DEFINITION) {
    std::memcpy(bytes + DEFINITION_COUNT_OFFSET, &count, sizeof count);
    // Stores the record's address, not its contents, so the definition must outlive the block.
    std::memcpy(bytes + DEFINITION_POINTER_OFFSET, &definition, sizeof definition);
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      std::memcpy(bytes + ENTRY_POINT_LIST_HEADER + ENTRY_POINT_SIZE * static_cast<std::size_t>(i), &entries[i],
                  ENTRY_POINT_SIZE);
    }
  }
  return block;
}

void* describe_function(std::int32_t kind) {
  switch (kind) {
    case DESCRIBE_DEFINITION:
      return build_descriptor(DESCRIBE_DEFINITION, 1, &function_definition, nullptr);
    case DESCRIBE_ENTRY_POINTS: {
      // A local array is enough, because build_descriptor copies the entries into the block before
      // it returns.
      const EntryPoint entries[1] = {module_entry_point};
      return build_descriptor(DESCRIBE_ENTRY_POINTS, 1, nullptr, entries);
    }
    default:
      return nullptr;
  }
}

}  // namespace frame
