#include "daycount/argument_checks.h"

#include <bit>
#include <cstring>

namespace daycount {

namespace {

constexpr std::uint16_t EXPONENT_MASK = 0x7FF0;    // exponent bits within the top 16 bits
constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020ULL;
constexpr unsigned char BLANK = 0x20;

}  // namespace

bool is_usable_date(std::uint64_t bits) noexcept {
  // NaNs (the missing value among them) and infinities are refused on the
  // integer pattern, so no floating-point comparison ever sees them.
  const auto top = static_cast<std::uint16_t>(bits >> 48);
  if ((top & EXPONENT_MASK) == EXPONENT_MASK) {
    return false;
  }
  const double value = std::bit_cast<double>(bits);
  return value >= DATE_MIN && value < DATE_LIMIT;
}

std::int32_t take_basis_text(const frame::StringArgument* text, BasisBuffer& buffer) noexcept {
  if (text == nullptr || text->bytes == nullptr) {
    return -1;
  }
  // The host never gives a negative length; should one arrive, nothing of the
  // host's text is read and the basis text is empty.
  const std::int32_t length = text->length;
  std::int32_t count = 0;
  if (length > 0) {
    count = length < BASIS_TEXT_MAX ? length : BASIS_TEXT_MAX;
    std::memcpy(buffer, text->bytes, static_cast<std::size_t>(count));
  }
  return static_cast<std::int32_t>(trimmed_length(buffer, static_cast<std::uint64_t>(count)));
}

std::uint64_t trimmed_length(const unsigned char* bytes, std::uint64_t length) noexcept {
  if (bytes == nullptr || length == 0) {
    return 0;
  }
  // Whole groups of eight blanks go in one comparison each.
  while (length >= 8) {
    std::uint64_t group = 0;
    std::memcpy(&group, bytes + (length - 8), sizeof group);
    if (group != EIGHT_BLANKS) {
      break;
    }
    length -= 8;
  }
  // What is left ends in a group holding a non-blank (at most seven blanks to
  // step over), or is shorter than a group and may be blanks only.
  while (length > 0 && bytes[length - 1] == BLANK) {
    --length;
  }
  return length;
}

void write_missing(void* result) noexcept {
  const std::uint64_t bits = frame::MISSING_VALUE_BITS;
  std::memcpy(result, &bits, sizeof bits);
}

}  // namespace daycount
