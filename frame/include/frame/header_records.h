/*
 * Defines the binary records a module exposes to its host, together with the values of their fixed
 * fields and the layout of descriptors built at run time. The image record leads to the module
 * records, and each of those carries a routine that takes a kind number and returns an untyped
 * pointer. Layout is the contract here, so the assertions stop the build when a size or a checked
 * offset moves.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/argument_block.h"

namespace frame {

// Declared ahead because the image record points to module records before their type is defined.
struct ModuleRecord;
struct FunctionDefinitionRecord;

using DescribeRoutine = void* (*)(std::int32_t kind);

// As literals too, since a record's text field can only be initialised from one.
#define FRAME_IMAGE_MARKER "QEV_Image_Information="
#define FRAME_IMAGE_LEVEL "001"
// The marker has 22 characters and a terminating zero, 23 bytes in all, so it fits the 24-byte
// field with one zero byte to spare.
inline constexpr char IMAGE_MARKER[] = FRAME_IMAGE_MARKER;

// The record whose address mcn_main returns.
struct alignas(8) ImageInformationRecord {
  char marker[24];
  std::uint64_t frame_constant;
  // The three texts take 6, 20 and 30 bytes from offset 32 and end at 88, a multiple of 8, so the
  // pointer after them needs no padding. Changing one length moves everything behind it.
  char short_version[6];
  char release[20];
  char release_date[30];
  // A pointer to an array of record pointers, not to the records themselves.
  const ModuleRecord* const* modules;
  const char* notice;
  char level[8];
};
static_assert(sizeof(ImageInformationRecord) == 112);
static_assert(offsetof(ImageInformationRecord, marker) == 0);
static_assert(offsetof(ImageInformationRecord, frame_constant) == 24);
static_assert(offsetof(ImageInformationRecord, short_version) == 32);
static_assert(offsetof(ImageInformationRecord, release) == 38);
static_assert(offsetof(ImageInformationRecord, release_date) == 58);
static_assert(offsetof(ImageInformationRecord, modules) == 88);
static_assert(offsetof(ImageInformationRecord, notice) == 96);
static_assert(offsetof(ImageInformationRecord, level) == 104);

// The values of the records' fixed fields, the same in every module.
inline constexpr std::uint16_t MODULE_RECORD_FIXED_0 = 0;
// The number ending each constant's name is the byte offset of its field, as in fixed_2 at offset
// 2, and the types match the fields'.
inline constexpr std::uint16_t MODULE_RECORD_FIXED_2 = 0xFFFF;
inline constexpr std::uint32_t MODULE_RECORD_FIXED_4 = 1024;
inline constexpr std::uint32_t MODULE_RECORD_FIXED_8 = 1024;
inline constexpr std::uint32_t MODULE_RECORD_FIXED_32 = 1;
inline constexpr std::uint32_t MODULE_RECORD_FIXED_36 = 9683;
inline constexpr std::uint32_t FUNCTION_DEFINITION_FIXED_28 = 0x42;
inline constexpr std::uint32_t FUNCTION_DEFINITION_FIXED_32 = 0;
inline constexpr std::uint32_t FUNCTION_DEFINITION_FIXED_36 = 0x89;

struct alignas(8) ModuleRecord {
  std::uint16_t fixed_0;
  std::uint16_t fixed_2;
  std::uint32_t fixed_4;
  std::uint32_t fixed_8;
  // Twelve bytes from offset 12 bring the record to 24, where the 8-byte routine pointer is
  // aligned without padding.
  char module_name[12];
  DescribeRoutine describe;
  std::uint32_t fixed_32;
  std::uint32_t fixed_36;
  std::uint64_t module_stamp;
};
static_assert(sizeof(ModuleRecord) == 48);
static_assert(offsetof(ModuleRecord, fixed_0) == 0);
static_assert(offsetof(ModuleRecord, fixed_2) == 2);
static_assert(offsetof(ModuleRecord, fixed_4) == 4);
static_assert(offsetof(ModuleRecord, fixed_8) == 8);
static_assert(offsetof(ModuleRecord, module_name) == 12);
static_assert(offsetof(ModuleRecord, describe) == 24);
static_assert(offsetof(ModuleRecord, fixed_32) == 32);
static_assert(offsetof(ModuleRecord, fixed_36) == 36);
static_assert(offsetof(ModuleRecord, module_stamp) == 40);

// The sizes add up with no gaps: 24 for the name, 2 + 2 for the argument counts and 3 * 4 for the
// fixed fields make 40.
struct alignas(8) FunctionDefinitionRecord {
  char function_name[24];
  std::uint16_t min_arguments;
  std::uint16_t max_arguments;
  std::uint32_t fixed_28;
  std::uint32_t fixed_32;
  std::uint32_t fixed_36;
};
static_assert(sizeof(FunctionDefinitionRecord) == 40);
static_assert(offsetof(FunctionDefinitionRecord, function_name) == 0);
static_assert(offsetof(FunctionDefinitionRecord, min_arguments) == 24);
static_assert(offsetof(FunctionDefinitionRecord, max_arguments) == 26);
static_assert(offsetof(FunctionDefinitionRecord, fixed_28) == 28);
static_assert(offsetof(FunctionDefinitionRecord, fixed_32) == 32);
static_assert(offsetof(FunctionDefinitionRecord, fixed_36) == 36);

// 26 slots of 8 bytes. It is stated apart from the struct so that the assertion below can catch a
// slot added or dropped.
inline constexpr std::size_t VERSION_RECORD_SIZE = 208;

// 26 slots of 8 bytes: text pointers, one integer (slot 3), and nulls.
struct alignas(8) VersionControlRecord {
  const char* long_release;       // 0
  const char* build_branch;       // 1
  const char* empty_2;            // 2
  // The integer is 64 bits wide to fill its slot exactly, which keeps the later pointers at slot
  // number times 8.
  std::int64_t build_time;        // 3
  const char* base;               // 4
  const char* identifier_5;       // 5
  const char* fnc;                // 6
  const char* identifier_7;       // 7
  const char* empty_8;            // 8
  const char* version;            // 9
  const char* separator;          // 10
  const char* empty_11;           // 11
  const char* hotfix_field;       // 12
  const char* identifier_13;      // 13
  const char* image_description;  // 14
  const char* build_tag;          // 15
  const char* build_time_text;    // 16
  // Nine slots follow the 17 named ones, starting at 17 * 8 = 136 and completing the 26.
  const void* unused[9];          // 17 to 25
};
static_assert(sizeof(VersionControlRecord) == VERSION_RECORD_SIZE);
static_assert(offsetof(VersionControlRecord, build_time) == 24);
static_assert(offsetof(VersionControlRecord, hotfix_field) == 96);
static_assert(offsetof(VersionControlRecord, identifier_13) == 104);
static_assert(offsetof(VersionControlRecord, image_description) == 112);
static_assert(offsetof(VersionControlRecord, build_tag) == 120);
static_assert(offsetof(VersionControlRecord, build_time_text) == 128);
static_assert(offsetof(VersionControlRecord, unused) == 136);

// Descriptors built in host memory by describe_function. Written field by field
// at these offsets; the bytes between fields keep what the allocator left.
inline constexpr std::int32_t DESCRIBE_DEFINITION = 1;
// Both kinds have the type of DescribeRoutine's parameter.
inline constexpr std::int32_t DESCRIBE_ENTRY_POINTS = 2;
inline constexpr std::int32_t DESCRIPTOR_ALLOC_FLAGS = 0x2006;
inline constexpr std::int32_t ERROR_ALLOCATION_FAILED = 1016;

inline constexpr std::size_t DEFINITION_DESCRIPTOR_SIZE = 16;
inline constexpr std::size_t DEFINITION_COUNT_OFFSET = 0;
// Offset 8 keeps an 8-byte pointer aligned and ends it exactly at the descriptor's 16 bytes.
inline constexpr std::size_t DEFINITION_POINTER_OFFSET = 8;
inline constexpr std::size_t ENTRY_POINT_LIST_HEADER = 8;
// With these sizes, a header and two entry points take 8 + 2 * 8 = 24 bytes.
inline constexpr std::size_t ENTRY_POINT_SIZE = 8;

}  // namespace frame
