#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The JSON of a working (explain), written by the host layer itself, so that
// its numbers follow the rule of every number shown to people, any bytes make
// valid JSON, and every host writes the same bytes with nothing but this code.
namespace refhost {

// The length of the well-formed UTF-8 sequence that starts at `at` (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0 when the bytes
// there are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) noexcept;

// Writes one JSON value as it is built, member by member, laid out as
// nlohmann-json's dump(2) lays it out: an object or array over several lines,
// two blanks of indent per level, each member as "key": value, an empty one as
// {} or []; no newline after the last line. Beyond that layout:
//   - a double is written by write_json_number (an integer as the integer,
//     negative zero as -0.0, what is not finite as null);
//   - a string is taken as a run of bytes, so that any bytes (a basis text as
//     given) make valid JSON: text in UTF-8 is written as that text; a byte
//     that is not part of a well-formed UTF-8 sequence becomes the character
//     of its value, \u0080 to \u00ff; the other control characters and DEL
//     become \u00XX, and \b \t \n \f \r, a quote and a backslash take
//     their short escapes.
// The caller keeps the structure: a key before each member of an object,
// every container ended.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view bytes);
  JsonWriter& number(double value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const noexcept { return out_; }

 private:
  void open(char bracket);
  void close(char bracket);
  void start_value();

  std::string out_;
  std::vector<bool> filled_;  // per open container: whether it holds a member yet
  bool after_key_ = false;
};

}  // namespace refhost
