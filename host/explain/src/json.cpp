#include "refhost/json.h"

#include <charconv>
#include <cstdint>

#include "refhost/text_format.h"

namespace refhost {
namespace {

constexpr int INDENT = 2;

// The length of the well-formed UTF-8 sequence that starts at `at` (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8_sequence(const std::string& bytes, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the forms above
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A JSON string of the bytes: text that is UTF-8 as that text, each byte that
// is not part of a well-formed UTF-8 sequence as the character of its value
// (\u0080 to \u00ff), control characters escaped.
void append_string(std::string& out, const std::string& bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8_sequence(bytes, at); length > 0) {
        out.append(bytes, at, length);
        at += length - 1;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void append_value(std::string& out, const Json& value, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(INDENT * (depth + 1)), ' ');
        append_string(out, key);
        out += ": ";
        append_value(out, member, depth + 1);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(INDENT * depth), ' ');
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(INDENT * (depth + 1)), ' ');
        append_value(out, element, depth + 1);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(INDENT * depth), ' ');
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      char text[NUMBER_TEXT_MAX];
      out.append(text, write_json_number(text, text + sizeof text, value.get<double>()));
      return;
    }
    default:  // null; a tree built here holds no binary values
      out += "null";
      return;
  }
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

}  // namespace refhost
