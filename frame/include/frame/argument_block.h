#pragma once

#include <cstddef>
#include <cstdint>

namespace frame {

// One argument of a call: a pointer to the argument's value. Bytes 8 to 15 are
// the host's.
struct ArgumentSlot {
  const void* value;
  std::byte host_8[8];
};
static_assert(sizeof(ArgumentSlot) == 16);
static_assert(offsetof(ArgumentSlot, value) == 0);

inline constexpr int MAX_ARGUMENTS = 3;

// What the host fills for one evaluation. A module only reads it, and only
// `argument_count` and the value pointers of the slots.
struct ArgumentBlock {
  std::byte host_0[32];
  std::int32_t argument_count;
  std::byte host_36[12];
  ArgumentSlot arguments[MAX_ARGUMENTS];
};
static_assert(offsetof(ArgumentBlock, argument_count) == 32);
static_assert(offsetof(ArgumentBlock, arguments) == 48);
static_assert(sizeof(ArgumentBlock) == 48 + 16 * MAX_ARGUMENTS);

// The host's descriptor of a character value: a counted byte run, not
// zero-terminated.
struct StringArgument {
  std::byte host_0[8];
  std::int32_t length;
  std::byte host_12[4];
  const unsigned char* bytes;
};
static_assert(offsetof(StringArgument, length) == 8);
static_assert(offsetof(StringArgument, bytes) == 16);
static_assert(sizeof(StringArgument) == 24);

// An entry point: the argument block and the 8-byte result slot in, the status out.
using EntryPoint = std::int32_t (*)(const ArgumentBlock* arguments, void* result);

// The host's missing numeric value, a NaN with this exact bit pattern.
inline constexpr std::uint64_t MISSING_VALUE_BITS = 0xFFFFD10000000000ULL;
inline constexpr std::int32_t STATUS_OK = 0;
inline constexpr std::int32_t STATUS_INVALID_ARGUMENT = 120836;

}  // namespace frame
