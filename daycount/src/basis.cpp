#include "daycount/basis.h"

#include "frame/host_record.h"
#include "frame/host_services.h"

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
  // The rules, in the order that is their tie-break:
  //   1. "30" then "360"           30/360      (text as the host gave it)
  //   2. "360" then "360"          30/360      (text as the host gave it)
  //   3. fold the text to uppercase
  //   4. "ACT" then "ACT"          actual/actual
  //   5. "ACT" then "360"          actual/360
  //   6. "ACT" then "365"          actual/365
  //   7. "ACTUAL"                  actual/actual
  //   8. "AGE" (pelomane only)     age
  //   9. a "360" seen in step 2    30/360
  // "X then Y" means Y in the bytes after the first X. Each rule group is
  // decided in one left-to-right pass that tests the first byte of a keyword
  // before the rest, instead of one search per keyword; the outcome is that of
  // the searches one by one (basis_test compares the two on every short text).
  const std::int32_t last = n - 1;

  // Steps 1 and 2 both give 30/360, so they decide together, on the raw text.
  // A "360" that starts after the first "30" starts at least two bytes after it
  // ("30" ends in '0', which starts no "360"); a second "360" never overlaps the
  // first. So: a "360" after a "30", or a second "360", decides.
  bool seen_30 = false;
  bool has_360 = false;
  for (std::int32_t i = 0; i < last; ++i) {
    if (text[i] != '3') continue;
    if (text[i + 1] == '0') {
      seen_30 = true;
    } else if (text[i + 1] == '6' && i + 1 < last && text[i + 2] == '0') {
      if (seen_30 || has_360) return BASIS_30_360;
      has_360 = true;
    }
  }

  fold_basis_text(text, n);

  // Steps 4 to 8 on the folded text. "ACT" never overlaps itself and holds no
  // '3', so every "ACT", "360" or "365" that starts after the first "ACT" lies
  // wholly in the bytes after it.
  bool seen_act = false;
  bool act_then_360 = false;
  bool act_then_365 = false;
  bool has_actual = false;
  bool has_age = false;
  for (std::int32_t i = 0; i + 2 <= last; ++i) {
    const unsigned char c = text[i];
    if (c == 'A') {
      if (text[i + 1] == 'C' && text[i + 2] == 'T') {
        if (seen_act) return BASIS_ACT_ACT;  // step 4 outranks all the rest
        seen_act = true;
        if (i + 5 <= last && text[i + 3] == 'U' && text[i + 4] == 'A' && text[i + 5] == 'L') has_actual = true;
      } else if (text[i + 1] == 'G' && text[i + 2] == 'E') {
        has_age = true;
      }
    } else if (c == '3' && seen_act && text[i + 1] == '6') {
      if (text[i + 2] == '0') act_then_360 = true;
      if (text[i + 2] == '5') act_then_365 = true;
    }
  }
  if (act_then_360) return BASIS_ACT_360;
  if (act_then_365) return BASIS_ACT_365;
  // An "ACTUAL" begins with the first "ACT" unless a second "ACT" (which has
  // decided above) comes before it.
  if (has_actual) return BASIS_ACT_ACT;
  if (accept_age && has_age) return BASIS_AGE;
  // A "360" with nothing better around it still names 30/360; it was looked
  // for before folding.
  if (has_360) return BASIS_30_360;
  return BASIS_NONE;
}

}  // namespace daycount
