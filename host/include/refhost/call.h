#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/argument_block.h"

namespace refhost {

// The bits an entry point left in the result slot, and its status.
struct CallResult {
  std::uint64_t bits = 0;
  std::int32_t status = 0;

  double value() const noexcept { return std::bit_cast<double>(bits); }
  bool missing() const noexcept { return bits == frame::MISSING_VALUE_BITS; }

  // The missing value with its status, as an entry point leaves them.
  static constexpr CallResult missing_result() noexcept {
    return {frame::MISSING_VALUE_BITS, frame::STATUS_INVALID_ARGUMENT};
  }
};

// The result slot holds this before a call, so that a slot left unwritten shows.
inline constexpr std::uint64_t RESULT_SLOT_CANARY = 0x5A5A5A5A5A5A5A5AULL;

// One call's arguments as the host lays them out: the argument block, the two
// date values, and the basis text's string descriptor. The block points into
// this object, so it is neither copied nor moved.
class Call {
 public:
  // YRDIF with two arguments.
  Call(double date1, double date2);
  // Three arguments, the basis given as text.
  Call(double date1, double date2, std::string_view basis);
  // The choice every host makes: three arguments when a basis is given, the
  // descriptor pointing at the caller's text, which must outlive the call (no
  // copy, no allocation); else two.
  struct BorrowText {};
  static constexpr BorrowText borrow_text{};
  Call(double date1, double date2, std::optional<std::string_view> basis, BorrowText);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void set_date_bits(int index, std::uint64_t bits) noexcept { dates_[index] = bits; }
  // Points the text descriptor at other bytes (its length stays).
  void set_basis_bytes(const unsigned char* bytes) noexcept { text_.bytes = bytes; }
  void set_basis_length(std::int32_t length) noexcept { text_.length = length; }

  frame::ArgumentBlock& block() noexcept { return block_; }
  const frame::ArgumentBlock& block() const noexcept { return block_; }
  const frame::StringArgument& text() const noexcept { return text_; }

  // The entry point on these arguments: what it leaves in the result slot
  // (RESULT_SLOT_CANARY before the call) and its status.
  CallResult invoke(frame::EntryPoint entry) const noexcept {
    std::uint64_t slot = RESULT_SLOT_CANARY;
    CallResult result;
    result.status = entry(&block_, &slot);
    result.bits = slot;
    return result;
  }

 private:
  void lay_out(double date1, double date2, std::int32_t count);

  frame::ArgumentBlock block_;
  std::uint64_t dates_[2];
  frame::StringArgument text_;
  std::string basis_;
};

// One evaluation through `entry` on two date values and, when given, a basis
// text (borrowed, not copied): the call every host makes. Allocates nothing.
inline CallResult call(frame::EntryPoint entry, double date1, double date2,
                       std::optional<std::string_view> basis) noexcept {
  return Call(date1, date2, basis, Call::borrow_text).invoke(entry);
}

}  // namespace refhost
