#pragma once

#include <cstdint>

#include "frame/argument_block.h"
#include "frame/header_records.h"

// What the frame expects of each module, and what it gives every module.
namespace frame {

// Defined by each module, once (its module_definition.cpp): the shape of its one
// host-language function and the entry point that computes it.
extern const FunctionDefinitionRecord function_definition;
extern const EntryPoint module_entry_point;

// Defined by the frame's header_records.cpp, which every module compiles with
// its own build stamp.
extern const ImageInformationRecord image_information_record;
extern const VersionControlRecord version_control_record;

// The same in both modules.
inline constexpr std::uint64_t FRAME_CONSTANT = 0x50454C4F00010000ULL;

// The routine the host finds in the module record. Kind 1 gives a definition
// descriptor, kind 2 an entry-point list, both in host memory; any other kind null.
void* describe_function(std::int32_t kind);

// Allocates a descriptor through the host and fills it. On a failed allocation
// reports ERROR_ALLOCATION_FAILED once and returns null.
void* build_descriptor(std::int32_t kind, std::int32_t count, const FunctionDefinitionRecord* definition,
                       const EntryPoint* entries);

// Builds a function-definition record at compile time.
consteval FunctionDefinitionRecord make_function_definition(const char* name, std::uint16_t min_arguments,
                                                            std::uint16_t max_arguments) {
  FunctionDefinitionRecord record{};
  for (int i = 0; name[i] != '\0'; ++i) {
    if (i >= 23) throw "function name too long";
    record.function_name[i] = name[i];
  }
  record.min_arguments = min_arguments;
  record.max_arguments = max_arguments;
  record.fixed_28 = FUNCTION_DEFINITION_FIXED_28;
  record.fixed_32 = FUNCTION_DEFINITION_FIXED_32;
  record.fixed_36 = FUNCTION_DEFINITION_FIXED_36;
  return record;
}

}  // namespace frame
