/*
 * Builds the argument block for a call with two dates and an optional basis text; the block points
 * into the Call itself, so the object must stay put while the block is in use.
 */
#include "refhost/call.h"

#include <cstring>

#include "refhost/host.h"

namespace refhost {

void Call::lay_out(double date1, double date2, std::int32_t count) {
  // Filling comes first, so whatever is not assigned afterwards keeps the fill pattern.
  std::memset(&block_, HOST_PRIVATE_FILL, sizeof block_);
  std::memset(&text_, HOST_PRIVATE_FILL, sizeof text_);
  dates_[0] = std::bit_cast<std::uint64_t>(date1);
  dates_[1] = std::bit_cast<std::uint64_t>(date2);
  block_.argument_count = count;
  block_.arguments[0].value = &dates_[0];
  block_.arguments[1].value = &dates_[1];
  block_.arguments[2].value = nullptr;
}

Call::Call(double date1, double date2) { lay_out(date1, date2, 2); }

Call::Call(double date1, double date2, std::string_view basis) : basis_(basis) {
  lay_out(date1, date2, 3);
  text_.length = static_cast<std::int32_t>(basis_.size());
  text_.bytes = reinterpret_cast<const unsigned char*>(basis_.data());
  block_.arguments[2].value = &text_;
}

Call::Call(double date1, double date2, std::optional<std::string_view> basis, BorrowText) {
  // An absent basis gives count 2 and a null third pointer; a present but empty one gives count 3
  // and length 0.
  lay_out(date1, date2, basis ? 3 : 2);
  if (basis) {
    text_.length = static_cast<std::int32_t>(basis->size());
    // The caller's characters must outlive every use of the block.
    text_.bytes = reinterpret_cast<const unsigned char*>(basis->data());
    block_.arguments[2].value = &text_;
  }
}

}  // namespace refhost
