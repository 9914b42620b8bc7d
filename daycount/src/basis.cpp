#include "daycount/basis.h"

#include <cstddef>

#include "frame/host_record.h"
#include "frame/host_services.h"

namespace daycount {

namespace {

// The keywords, exact uppercase bytes searched with their own lengths.
constexpr unsigned char KEY_30[] = {'3', '0'};
constexpr unsigned char KEY_360[] = {'3', '6', '0'};
constexpr unsigned char KEY_365[] = {'3', '6', '5'};
constexpr unsigned char KEY_ACT[] = {'A', 'C', 'T'};
constexpr unsigned char KEY_ACTUAL[] = {'A', 'C', 'T', 'U', 'A', 'L'};
constexpr unsigned char KEY_AGE[] = {'A', 'G', 'E'};

template <std::size_t K>
constexpr std::int32_t key_length(const unsigned char (&)[K]) noexcept {
  return static_cast<std::int32_t>(K);
}

template <std::size_t K>
std::int32_t find_key(const unsigned char* text, std::int32_t n,
                      const unsigned char (&key)[K]) noexcept {
  return find_bytes(text, n, key, key_length(key));
}

// True when `key` occurs in the bytes that follow an occurrence of `found_length`
// bytes at index `found`, up to the end of the text.
template <std::size_t K>
bool occurs_after(const unsigned char* text, std::int32_t n, std::int32_t found,
                  std::int32_t found_length, const unsigned char (&key)[K]) noexcept {
  const std::int32_t start = found + found_length;
  return find_key(text + start, n - start, key) >= 0;
}

}  // namespace

std::int32_t find_bytes(const unsigned char* data, std::int32_t n, const unsigned char* key,
                        std::int32_t k) noexcept {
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

void fold_basis_text(unsigned char* text, std::int32_t n) noexcept {
  // Decided on every call: the host may switch between its two ways at any time.
  const frame::HostRecord* host = frame::bound_host();
  const frame::CharacterInfo* info = host->character_info;
  if (info != nullptr && info->fold_by_service != 0) {
    static_cast<void>(frame::host_uppercase(text, static_cast<std::uint32_t>(n)));
    return;
  }
  const unsigned char* table = host->uppercase_table;
  for (std::int32_t i = 0; i < n; ++i) {
    text[i] = table[text[i]];
  }
}

BasisCode recognise_basis(unsigned char* text, std::int32_t n, bool accept_age) noexcept {
  // The order of these steps is the tie-break between texts that match several
  // rules; the first two look at the text as the host gave it, the rest at the
  // folded text.
  const std::int32_t first_30 = find_key(text, n, KEY_30);
  if (first_30 >= 0 && occurs_after(text, n, first_30, key_length(KEY_30), KEY_360)) {
    return BASIS_30_360;
  }

  const std::int32_t first_360 = find_key(text, n, KEY_360);
  const bool has_360 = first_360 >= 0;
  if (has_360 && occurs_after(text, n, first_360, key_length(KEY_360), KEY_360)) {
    return BASIS_30_360;
  }

  fold_basis_text(text, n);

  const std::int32_t first_act = find_key(text, n, KEY_ACT);
  if (first_act >= 0) {
    const std::int32_t act_length = key_length(KEY_ACT);
    if (occurs_after(text, n, first_act, act_length, KEY_ACT)) {
      return BASIS_ACT_ACT;
    }
    if (occurs_after(text, n, first_act, act_length, KEY_360)) {
      return BASIS_ACT_360;
    }
    if (occurs_after(text, n, first_act, act_length, KEY_365)) {
      return BASIS_ACT_365;
    }
  }

  if (find_key(text, n, KEY_ACTUAL) >= 0) {
    return BASIS_ACT_ACT;
  }
  if (accept_age && find_key(text, n, KEY_AGE) >= 0) {
    return BASIS_AGE;
  }
  // A "360" with nothing better around it still names 30/360; it was looked
  // for before folding.
  if (has_360) {
    return BASIS_30_360;
  }
  return BASIS_NONE;
}

}  // namespace daycount
