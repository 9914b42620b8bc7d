#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "refhost/call.h"

// How the hosts show bytes and numbers to people: one escaper for byte runs in
// messages and explanations, one formatter for doubles.
namespace refhost {

// The bytes between `quote` characters: the quote character and backslash
// escaped with a backslash, bytes outside printable ASCII written as \xNN, and
// at most `max_shown` bytes shown (then "..."). Blanks and odd bytes stay visible.
std::string shown_bytes(std::string_view bytes, char quote = '"', std::size_t max_shown = std::string_view::npos);

// One byte as shown_bytes shows it, appended to `text`.
void append_shown_byte(std::string& text, char c, char quote);

// Room for any number write_number or write_json_number writes.
inline constexpr std::size_t NUMBER_TEXT_MAX = 32;

// The one rule by which a double is written for people, wherever it goes
// (fnhost's call and batch, the working of a result in text, JSON and picture): a whole number of magnitude below 2^53
// as the integer it is ("100000"), any other as the shortest decimal that reads back to the same double ("0.1",
// "1e+300"); "-0" for negative zero, "nan" and "inf" for those. Writes into [first, last) and returns the end, or first
// when there is no room; NUMBER_TEXT_MAX bytes always suffice. Allocates
// nothing: batch writes every result with it.
char* write_number(char* first, char* last, double value) noexcept;

// The same number as a JSON value: as write_number writes it, except negative
// zero, written "-0.0" because JSON readers take "-0" for the integer 0 and
// lose its sign, and a value that is not finite, which JSON cannot hold: null.
char* write_json_number(char* first, char* last, double value) noexcept;

// write_number's text as a string.
std::string number_text(double value);

// The result and its status, as a call's outcome is shown to people:
// "1.5333333333333334 (status 0)", "missing (status 120836)".
std::string result_text(const CallResult& result);

}  // namespace refhost
