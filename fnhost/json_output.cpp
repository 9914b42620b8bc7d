/*
 * Walks a Json tree depth first and appends its text to a single string that the recursive calls
 * share. json_text starts the walk at depth 0, and append_value picks a branch by the stored type,
 * writing scalars directly and recursing into members and elements with depth + 1. The caller has
 * already written the indent of a value's first line, so append_value indents only the lines
 * inside a container and its closing bracket.
 */
#include "json_output.h"

#include <charconv>
#include <cstdint>

#include "text_format.h"

namespace fnhost {
namespace {

constexpr int INDENT = 2;

void append_string(std::string& out, const std::string& bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 is negative: it would pass the < 0x20 test and
    // index HEX out of range.
    const auto byte = static_cast<unsigned char>(c);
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
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so to_chars cannot run out of room.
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
        // The separator goes before each member but the first, so no comma trails the last.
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
    // Kept apart from the signed case: 18446744073709551615 read as int64_t would print as -1.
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

}  // namespace fnhost
