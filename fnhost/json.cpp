/*
 * Builds a JSON tree in place and turns it into indented text. The set and push calls return the
 * object itself so that they can be chained; dump then walks the tree depth first, with every
 * level appending to one shared string and passing its depth down for the indent.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace fnhost {
namespace {

void write_string(std::string& out, const std::string& text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and the shift below would index
    // outside HEX.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  out += '"';
}

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  // to_chars ignores the locale and writes no terminating zero, hence the append up to stop. A
  // whole double gets no decimal point: 360.0 comes out as 360.
  const auto [stop, code] = std::to_chars(text, text + sizeof text, value);
  if (code != std::errc{}) throw std::runtime_error("cannot format a number");
  out.append(text, stop);
}

void new_line(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

Json& Json::set(std::string key, Json value) {
  // Throws std::bad_variant_access unless the value is already an object; a default Json is null
  // and does not turn into one.
  Object& members = std::get<Object>(value_);
  for (auto& [name, member] : members) {
    if (name == key) {
      member = std::move(value);
      return *this;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

std::string Json::dump() const {
  std::string out;
  write(out, 0);
  // Added here because write calls itself for nested values.
  out += '\n';
  return out;
}

void Json::write(std::string& out, int depth) const {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* flag = std::get_if<bool>(&value_)) {
    out += *flag ? "true" : "false";
  } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value_)) {
    out += std::to_string(*integer);
  } else if (const double* number = std::get_if<double>(&value_)) {
    write_double(out, *number);
  } else if (const std::string* text = std::get_if<std::string>(&value_)) {
    write_string(out, *text);
  } else if (const Object* members = std::get_if<Object>(&value_)) {
    if (members->empty()) {
      out += "{}";
      return;
    }
    out += '{';
    for (std::size_t i = 0; i < members->size(); ++i) {
      if (i > 0) out += ',';
      new_line(out, depth + 1);
      write_string(out, (*members)[i].first);
      out += ": ";
      (*members)[i].second.write(out, depth + 1);
    }
    new_line(out, depth);
    out += '}';
  } else {
    const Array& elements = std::get<Array>(value_);
    if (elements.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out += ',';
      new_line(out, depth + 1);
      elements[i].write(out, depth + 1);
    }
    new_line(out, depth);
    out += ']';
  }
}

}  // namespace fnhost
