#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Basis recognition: the keyword rules that turn a basis text into a basis
// code. The rules do not read the host: the caller passes the uppercase step
// as `fold(text, n)`, which rewrites the n bytes in place.
namespace daycount {

enum BasisCode : std::int32_t {
  BASIS_NONE = 0,  // the recogniser found no basis
  BASIS_30_360 = 1,
  BASIS_ACT_ACT = 2,
  BASIS_ACT_360 = 3,
  BASIS_ACT_365 = 4,
  BASIS_AGE = 5,
};

inline constexpr int BASIS_TEXT_MAX = 256;  // most bytes of a basis text examined
using BasisBuffer = unsigned char[BASIS_TEXT_MAX];

// Index of the first occurrence of key[0..k) in data[0..n), or -1. Never reads
// at or beyond data[n]. A key length of 0 finds the empty key at 0; a negative
// one means the key runs up to its first zero byte (a null key then gives 0).
std::int32_t find_bytes(const unsigned char* data, std::int32_t n, const unsigned char* key, std::int32_t k) noexcept;

// The keyword rules, numbered in the order that is their tie-break: the first
// rule that matches decides. "KEY then NEXT" means NEXT anywhere in the bytes
// after the first KEY; a rule without NEXT matches KEY anywhere. The text is
// folded to uppercase once, after rule 2: rules 1 and 2 read the text as the
// host gave it, and so does rule 8, which takes the "360" that rule 2 looked
// for. Rule 7 exists only where the age basis does (YRDIF).
struct BasisRule {
  int number;
  std::string_view key;
  std::string_view next;  // empty: KEY anywhere
  bool reads_folded_text;
  bool age_only;
  BasisCode basis;
};

inline constexpr BasisRule BASIS_RULES[] = {
    {1, "30", "360", false, false, BASIS_30_360},  {2, "360", "360", false, false, BASIS_30_360},
    {3, "ACT", "ACT", true, false, BASIS_ACT_ACT}, {4, "ACT", "360", true, false, BASIS_ACT_360},
    {5, "ACT", "365", true, false, BASIS_ACT_365}, {6, "ACTUAL", "", true, false, BASIS_ACT_ACT},
    {7, "AGE", "", true, true, BASIS_AGE},         {8, "360", "", false, false, BASIS_30_360},
};

// What one rule found: where its key first occurs (-1 when nowhere) and
// whether the rule matched. A rule that does not exist for the function
// (rule 7 without the age basis) is not tried.
struct RuleSearch {
  bool tried;
  bool matched;
  std::int32_t key_at;
};

// Tries one rule on n bytes of text, with find_bytes.
inline RuleSearch search_rule(const BasisRule& rule, const unsigned char* text, std::int32_t n,
                              bool accept_age) noexcept {
  if (rule.age_only && !accept_age) return {false, false, -1};
  auto find = [](const unsigned char* data, std::int32_t length, std::string_view key) {
    return find_bytes(data, length, reinterpret_cast<const unsigned char*>(key.data()),
                      static_cast<std::int32_t>(key.size()));
  };
  const std::int32_t at = find(text, n, rule.key);
  if (at < 0) return {true, false, -1};
  if (rule.next.empty()) return {true, true, at};
  const std::int32_t rest = at + static_cast<std::int32_t>(rule.key.size());
  return {true, find(text + rest, n - rest, rule.next) >= 0, at};
}

// A watcher of the rules applied one by one: told when the text is folded and
// of each rule in turn, with the bytes it read. The default watches nothing.
struct UnwatchedRules {
  void folded(const unsigned char* /*text*/, std::int32_t /*n*/) noexcept {}
  void tried(const BasisRule& /*rule*/, const RuleSearch& /*search*/, const unsigned char* /*text*/,
             std::int32_t /*n*/) noexcept {}
};

// The rules read literally: each keyword searched on its own with find_bytes,
// rule after rule, in the order of the table. Folds `text` in place as the
// module does (only when a rule after rule 2 is needed). This is the reading
// that the one-pass recogniser below is checked against, and the one that
// `fnhost explain` shows.
template <typename Fold, typename Watcher = UnwatchedRules>
BasisCode recognise_by_rules(unsigned char* text, std::int32_t n, bool accept_age, Fold&& fold,
                             Watcher&& watcher = Watcher{}) {
  BasisBuffer given;  // the text as the host gave it, for the rules that read it after the fold
  if (n > 0) std::memcpy(given, text, static_cast<std::size_t>(n));
  bool folded = false;
  for (const BasisRule& rule : BASIS_RULES) {
    if (rule.reads_folded_text && !folded) {
      fold(text, n);
      folded = true;
      watcher.folded(text, n);
    }
    const unsigned char* bytes = rule.reads_folded_text ? text : given;
    const RuleSearch search = search_rule(rule, bytes, n, accept_age);
    watcher.tried(rule, search, bytes, n);
    if (search.matched) return rule.basis;
  }
  return BASIS_NONE;
}

namespace detail {

// The rules in two left-to-right passes, each testing the first byte of a
// keyword before the rest, instead of one search per keyword.
template <typename Fold>
inline BasisCode recognise_by_passes(unsigned char* text, std::int32_t n, bool accept_age, Fold&& fold) noexcept {
  const std::int32_t last = n - 1;

  // Rules 1 and 2 both give 30/360, so they decide together, on the text as
  // given. A "360" that starts after the first "30" starts at least two bytes
  // after it ("30" ends in '0', which starts no "360"); a second "360" never
  // overlaps the first. So: a "360" after a "30", or a second "360", decides.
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

  fold(text, n);

  // Rules 3 to 7 on the folded text. "ACT" never overlaps itself and holds no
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
        if (seen_act) return BASIS_ACT_ACT;  // rule 3 outranks all the rest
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
  // Rule 8: a "360" with nothing better around it still names 30/360; it was
  // looked for before the fold.
  if (has_360) return BASIS_30_360;
  return BASIS_NONE;
}

}  // namespace detail

namespace detail {

// Bytes 0 .. n-1 of a text of 4 to 16 bytes, as two 64-bit words (byte i of
// the text is byte i % 8 of word i / 8), the bytes past n zero. Reads only
// text[0 .. n-1], with overlapping loads.
struct ShortText {
  std::uint64_t low;
  std::uint64_t high;
};

inline std::uint64_t load_word(const unsigned char* bytes) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline std::uint32_t load_half(const unsigned char* bytes) noexcept {
  std::uint32_t half = 0;
  std::memcpy(&half, bytes, sizeof half);
  return half;
}

inline ShortText load_short_text(const unsigned char* text, std::int32_t n) noexcept {
  static_assert(std::endian::native == std::endian::little);
  if (n >= 8) {
    // The last eight bytes, moved down so that byte i lands at position i - 8.
    const std::uint64_t tail = n == 8 ? 0 : load_word(text + n - 8) >> (8 * (16 - n));
    return {load_word(text), tail};
  }
  // Four to seven bytes: two overlapping halves; the bytes they share are the same.
  const std::uint64_t first = load_half(text);
  const std::uint64_t last = static_cast<std::uint64_t>(load_half(text + n - 4)) << (8 * (n - 4));
  return {first | last, 0};
}

}  // namespace detail

namespace detail {

#if defined(__SSE2__)
// The recogniser for texts of 4 to 16 bytes, with byte masks (see
// recognise_taken_basis). `load(text, n)` reads the text, before and after
// the fold, as a ShortText whose bytes past n are zero.
template <typename Fold, typename Load>
inline BasisCode recognise_by_masks(unsigned char* text, std::int32_t n, bool accept_age, Fold&& fold,
                                    Load&& load) noexcept {
  const auto masks_of = [](const detail::ShortText& bytes) {
    const __m128i v = _mm_set_epi64x(static_cast<long long>(bytes.high), static_cast<long long>(bytes.low));
    return [v](char byte) -> std::uint32_t {
      return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
    };
  };
  // Rules 1 and 2, on the text as the host gave it.
  const auto given = masks_of(load(text, n));
  const std::uint32_t three = given('3');
  const std::uint32_t six = given('6');
  const std::uint32_t zero = given('0');
  const std::uint32_t at_30 = three & (zero >> 1);
  const std::uint32_t at_360 = three & (six >> 1) & (zero >> 2);
  if (at_30 != 0 && (at_360 >> (std::countr_zero(at_30) + 2)) != 0) return BASIS_30_360;
  if (at_360 != 0 && (at_360 >> (std::countr_zero(at_360) + 3)) != 0) return BASIS_30_360;

  fold(text, n);

  // Rules 3 to 7 on the folded text.
  const auto folded = masks_of(load(text, n));
  const std::uint32_t a = folded('A');
  const std::uint32_t at_act = a & (folded('C') >> 1) & (folded('T') >> 2);
  if (at_act != 0) {
    const int after = std::countr_zero(at_act) + 3;
    if ((at_act >> after) != 0) return BASIS_ACT_ACT;
    const std::uint32_t three_six = folded('3') & (folded('6') >> 1);
    if (((three_six & (folded('0') >> 2)) >> after) != 0) return BASIS_ACT_360;
    if (((three_six & (folded('5') >> 2)) >> after) != 0) return BASIS_ACT_365;
    if ((at_act & (folded('U') >> 3) & (a >> 4) & (folded('L') >> 5)) != 0) return BASIS_ACT_ACT;
  }
  if (accept_age && (a & (folded('G') >> 1) & (folded('E') >> 2)) != 0) return BASIS_AGE;
  // Rule 8: a "360" of the text as given.
  if (at_360 != 0) return BASIS_30_360;
  return BASIS_NONE;
}
#endif

}  // namespace detail

// Turns the basis text that take_basis_text left in a call's buffer (n bytes,
// 0 to 256) into a basis code, or BASIS_NONE, folding it in place on the way:
// the outcome, and the folded text, are those of recognise_by_rules (the tests
// compare the two on every short text and on hundreds of thousands of longer
// ones).
//
// A text of up to 16 bytes (every basis text a user writes, once trailing
// blanks are gone) is read into one SSE2 register, and each keyword byte is
// found at every position at once as a bit mask (bit i: byte i is that byte).
// A keyword at position i is then the AND of its bytes' masks, shifted into
// place; "Y after the first X" is a Y bit above X's lowest bit plus X's length.
// Longer texts, and texts of three bytes or fewer (where the masks cost more
// than a glance at each byte), take two byte-by-byte passes, which read only
// the n bytes of the text.
//
// In the buffer, a text of up to 16 bytes fills the buffer's first sixteen
// bytes with zeros after it, written as two 8-byte words, and `fold` must keep
// those bytes zero (it may write only the first n, or keep the rest zero as
// frame::fold_basis_buffer does). The text is read as the same two words; the
// zeros match no keyword byte, so no keyword is found running past the text.
// Each of those loads finds a single store of the same eight bytes to take its
// value from, where overlapping loads of a text whose end is not known
// (load_short_text) would straddle two stores and wait for both to land.
template <typename Fold>
inline BasisCode recognise_taken_basis(BasisBuffer& buffer, std::int32_t n, bool accept_age, Fold&& fold) noexcept {
#if defined(__SSE2__)
  if (n >= 4 && n <= 16) {
    const auto load = [](const unsigned char* text, std::int32_t) {
      return detail::ShortText{detail::load_word(text), detail::load_word(text + 8)};
    };
    return detail::recognise_by_masks(buffer, n, accept_age, fold, load);
  }
#endif
  return detail::recognise_by_passes(buffer, n, accept_age, fold);
}

}  // namespace daycount
