#include "daycount/basis.h"

namespace daycount {

std::int32_t find_bytes(const unsigned char* data, std::int32_t n, const unsigned char* key, std::int32_t k) noexcept {
  // Widened so that n - k cannot overflow, whatever the caller passes.
  std::int64_t key_bytes = k;
  if (k < 1) {
    if (k == 0 || key == nullptr) {
      return 0;
    }
    // A negative length means the key runs up to its first zero byte.
    key_bytes = 0;
    while (key[key_bytes] != 0) {
      ++key_bytes;
    }
  }
  if (n == 0) {
    return -1;
  }
  if (key_bytes == 0) {
    // A zero-terminated key that is empty: found at the start, like k == 0.
    return 0;
  }
  const std::int64_t last = static_cast<std::int64_t>(n) - key_bytes;
  for (std::int64_t i = 0; i <= last; ++i) {
    if (data[i] != key[0]) {
      continue;
    }
    std::int64_t j = 1;
    while (j < key_bytes && data[i + j] == key[j]) {
      ++j;
    }
    if (j == key_bytes) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

}  // namespace daycount
