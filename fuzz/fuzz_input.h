#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reading a fuzzer's input as a stream of values.
namespace fuzz_input {

// The next value of the input, as many of its bytes as the input still has
// (the rest zero); the input moves on past them.
template <typename T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace fuzz_input
