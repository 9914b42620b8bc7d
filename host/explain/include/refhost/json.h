#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The JSON of a working (explain): a value tree held as an
// nlohmann::ordered_json, written out by the host layer itself so that its
// numbers follow the rule of every number shown to people, and every host
// writes the same bytes.
namespace refhost {

// JSON objects keep their members in the order they were set.
using Json = nlohmann::ordered_json;

// The value as JSON text, laid out as nlohmann's dump(2) lays it out: an
// object or array over several lines, two blanks of indent per level, each
// member as "key": value, and an empty one as {} or []. Two things differ:
//   - a number is written by write_json_number (an integer as the integer);
//   - a string is taken as a run of bytes, so that any bytes (a basis text as
//     given) make valid JSON: text in UTF-8 is written as that text; a byte
//     that is not part of a well-formed UTF-8 sequence becomes the character
//     of its value, \u0080 to \u00ff; the other control characters and DEL
//     become \u00XX, and \b \t \n \f \r, a quote and a backslash take
//     their short escapes.
// No newline after the last line.
std::string json_text(const Json& value);

}  // namespace refhost
