#include "refhost/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace refhost {

void append_shown_byte(std::string& text, char c, char quote) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  if (c == quote || c == '\\') {
    text += '\\';
    text += c;
  } else if (byte >= 0x20 && byte < 0x7F) {
    text += c;
  } else {
    text += "\\x";
    text += HEX[byte >> 4];
    text += HEX[byte & 0x0F];
  }
}

std::string shown_bytes(std::string_view bytes, char quote, std::size_t max_shown) {
  std::string text(1, quote);
  const std::size_t shown = bytes.size() < max_shown ? bytes.size() : max_shown;
  for (std::size_t i = 0; i < shown; ++i) append_shown_byte(text, bytes[i], quote);
  if (shown < bytes.size()) text += "...";
  return text + quote;
}

char* write_number(char* first, char* last, double value) noexcept {
  // A whole number below 2^53 in magnitude is an exact integer: written in
  // full, as the integer it is ("100000", not the shorter "1e+05"). Negative
  // zero keeps its sign, which the integer conversion would lose.
  constexpr double EXACT_LIMIT = 9007199254740992.0;  // 2^53
  if (value > -EXACT_LIMIT && value < EXACT_LIMIT && value == static_cast<double>(static_cast<std::int64_t>(value)) &&
      !(value == 0.0 && std::signbit(value))) {
    const auto [stop, code] = std::to_chars(first, last, static_cast<std::int64_t>(value));
    return code == std::errc{} ? stop : first;
  }
  const auto [stop, code] = std::to_chars(first, last, value);
  return code == std::errc{} ? stop : first;
}

char* write_json_number(char* first, char* last, double value) noexcept {
  std::string_view text;
  if (!std::isfinite(value)) {
    text = "null";
  } else if (value == 0.0 && std::signbit(value)) {
    text = "-0.0";
  } else {
    return write_number(first, last, value);
  }
  if (static_cast<std::size_t>(last - first) < text.size()) return first;
  return std::copy(text.begin(), text.end(), first);
}

std::string number_text(double value) {
  char text[NUMBER_TEXT_MAX];
  return std::string(text, write_number(text, text + sizeof text, value));
}

std::string result_text(const CallResult& result) {
  return (result.missing() ? std::string("missing") : number_text(result.value())) + " (status " +
         std::to_string(result.status) + ")";
}

}  // namespace refhost
