// The SQLite extension's reading of a date argument against SQLite's own. The
// same input bytes go, as a TEXT, as a BLOB, as an INTEGER (their first eight
// bytes, little-endian, zero-padded) and as a REAL (those eight bytes as a
// double's bit pattern), to julianday() of the SQLite library the program is
// linked with (Debian's libsqlite3) and, in the same statement, to the
// extension's reading through a function of the same connection, which sees
// the value as every SQL function does. They must agree on every input:
//   - julianday() gives NULL exactly where the extension reads no date, except
//     for "now", which SQLite reads as the time of the call and the extension,
//     being deterministic, does not read;
//   - where both read a date, the extension's date value is bit for bit the
//     one the host layer's rule for moments (refhost::date_value_of_ticks)
//     makes of SQLite's own moment in Julian milliseconds.
// julianday() returns that moment divided by 86400000 as a double; the double
// of each millisecond of SQLite's range is a different one (a millisecond is
// more than ten thousand steps of a double below 2^23 days), so the moment is
// the nearest whole number of milliseconds to julianday() * 86400000 (off by
// less than 0.11), and the target checks that it gives julianday() back.

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "date_argument.h"
#include "refhost/moment.h"

namespace {

// What the extension made of the value of the statement's current row.
struct Reading {
  bool called = false;
  std::optional<double> value;
};

void extension_reading(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto& reading = *static_cast<Reading*>(sqlite3_user_data(context));
  reading.called = true;
  reading.value = pelosql::sqlite::read_date_argument(arguments[0]);
  sqlite3_result_null(context);
}

struct Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  Reading reading;
};

Connection* connection = nullptr;

[[noreturn]] void fault(const char* storage, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::fprintf(stderr, "sqlite_date_fuzz: the input as %s: %s\n  input (%zu bytes):", storage, what.c_str(), size);
  for (std::size_t i = 0; i < size && i < 64; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "%s\n", size > 64 ? " ..." : "");
  std::abort();
}

std::string describe(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (bits %016llx)", value,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// "now" in any ASCII case, up to the first zero byte, as SQLite compares it.
bool is_now(const std::uint8_t* data, std::size_t size) {
  const std::size_t length = ::strnlen(reinterpret_cast<const char*>(data), size);
  if (length != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((data[i] | 0x20) != static_cast<unsigned char>("now"[i])) return false;
  }
  return true;
}

enum class Storage { text, blob, integer, real };

const char* name_of(Storage storage) {
  switch (storage) {
    case Storage::text:
      return "TEXT";
    case Storage::blob:
      return "BLOB";
    case Storage::integer:
      return "INTEGER";
    case Storage::real:
      return "REAL";
  }
  return "?";
}

void check(Storage storage, const std::uint8_t* data, std::size_t size) {
  static const char empty[1] = {0};
  const char* bytes = size > 0 ? reinterpret_cast<const char*>(data) : empty;
  std::uint64_t first_eight = 0;
  if (size > 0) std::memcpy(&first_eight, data, size < 8 ? size : 8);

  sqlite3_stmt* statement = connection->statement;
  sqlite3_reset(statement);
  int bound = SQLITE_OK;
  switch (storage) {
    case Storage::text:
      bound = sqlite3_bind_text(statement, 1, bytes, static_cast<int>(size), SQLITE_TRANSIENT);
      break;
    case Storage::blob:
      bound = sqlite3_bind_blob(statement, 1, bytes, static_cast<int>(size), SQLITE_TRANSIENT);
      break;
    case Storage::integer:
      bound = sqlite3_bind_int64(statement, 1, std::bit_cast<sqlite3_int64>(first_eight));
      break;
    case Storage::real:
      // SQLite stores a NaN as NULL, which neither reads as a date.
      bound = sqlite3_bind_double(statement, 1, std::bit_cast<double>(first_eight));
      break;
  }
  const char* storage_name = name_of(storage);
  if (bound != SQLITE_OK) fault(storage_name, data, size, "binding failed");
  Reading& reading = connection->reading;
  reading = Reading{};
  if (sqlite3_step(statement) != SQLITE_ROW) {
    fault(storage_name, data, size, std::string("the statement failed: ") + sqlite3_errmsg(connection->db));
  }
  if (!reading.called) fault(storage_name, data, size, "the extension's reading was not called");

  if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
    if (reading.value) {
      fault(storage_name, data, size, "julianday() reads no date; the extension reads " + describe(*reading.value));
    }
    return;
  }
  const double julian_day = sqlite3_column_double(statement, 0);
  const auto moment = static_cast<pelosql::sqlite::JulianMilliseconds>(std::llround(julian_day * 86400000.0));
  if (std::bit_cast<std::uint64_t>(static_cast<double>(moment) / 86400000.0) !=
      std::bit_cast<std::uint64_t>(julian_day)) {
    fault(storage_name, data, size, "julianday() " + describe(julian_day) + " is not a whole millisecond");
  }
  if ((storage == Storage::text || storage == Storage::blob) && is_now(data, size)) {
    if (reading.value) fault(storage_name, data, size, "the extension reads \"now\"");
    return;
  }
  if (!reading.value) {
    fault(storage_name, data, size, "julianday() reads " + describe(julian_day) + "; the extension reads no date");
  }
  const double expected =
      refhost::date_value_of_ticks(moment - pelosql::sqlite::HOST_EPOCH, pelosql::sqlite::MILLISECONDS_PER_DAY, 0);
  if (std::bit_cast<std::uint64_t>(*reading.value) != std::bit_cast<std::uint64_t>(expected)) {
    fault(storage_name, data, size,
          "julianday() reads " + describe(julian_day) + ", whose date value is " + describe(expected) +
              "; the extension reads " + describe(*reading.value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  connection = new Connection();
  if (sqlite3_open(":memory:", &connection->db) != SQLITE_OK ||
      sqlite3_create_function_v2(connection->db, "extension_reading", 1, SQLITE_UTF8, &connection->reading,
                                 extension_reading, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(connection->db, "SELECT julianday(?1), extension_reading(?1)", -1, &connection->statement,
                         nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_date_fuzz: cannot set up SQLite: %s\n", sqlite3_errmsg(connection->db));
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // SQLite takes at most 2^31 - 1 bytes; no input comes near.
  if (size > 1000000) return -1;
  for (const Storage storage : {Storage::text, Storage::blob, Storage::integer, Storage::real}) {
    check(storage, data, size);
  }
  return 0;
}
