#pragma once

// How the extension takes a date argument from SQLite. Include it after
// <sqlite3ext.h> in the extension, whose SQLite calls go through the routines
// SQLite hands it, or after <sqlite3.h> in a program linked with SQLite (the
// differential fuzz target): the calls below are those of whichever header
// came first, and the reading is the same.

#include <optional>

#include "date_reading.h"

namespace pelosql::sqlite {

// The host's date value of a date argument, as SQLite's own date functions
// (julianday() and the others) read the argument: an INTEGER or a REAL is a
// Julian day number; a TEXT, and a BLOB, whose bytes SQLite reads as text, is
// read up to its first zero byte. nullopt where those functions read no date,
// for NULL, and when SQLite cannot give the argument's text (out of memory).
inline std::optional<double> read_date_argument(sqlite3_value* value) {
  std::optional<JulianMilliseconds> moment;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      moment = read_julian_day(sqlite3_value_double(value));
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      // Zero-terminated, also for a BLOB: SQLite adds the terminator.
      if (const unsigned char* text = sqlite3_value_text(value); text != nullptr) {
        moment = read_date_text(reinterpret_cast<const char*>(text));
      }
      break;
    default:
      break;
  }
  if (!moment) return std::nullopt;
  return host_day_number(*moment);
}

}  // namespace pelosql::sqlite
