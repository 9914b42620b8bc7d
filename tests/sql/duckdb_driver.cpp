// A test driver of DuckDB: a program linked with DuckDB's library (its C API,
// as C and C++ programs embed DuckDB) that opens an in-memory database which
// allows unsigned extensions, and runs the SQL statements of its standard
// input, one a line, printing what each gives:
//
//   rows N        then N lines, one a row, its values separated by '|': a
//                 DOUBLE in C's %a (every bit of it), an integer in decimal,
//                 a BOOLEAN as true or false, text with '\', '|' and line
//                 breaks escaped (\\, \|, \n), NULL as NULL
//   error TEXT    the statement failed; TEXT is DuckDB's message on one line
//
// With --time REPEATS, a line `TIME STATEMENT` runs the statement REPEATS
// times and prints `time SECONDS ROWS`, the least wall time of the runs and
// the rows of the last (for the benchmarks); other lines run once, as above. Usage: duckdb_driver [--time REPEATS] <
// statements

#include <duckdb.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string one_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// A row's value of a column of a chunk, as the header says.
std::string value_text(duckdb_vector vector, duckdb_type type, idx_t row) {
  std::uint64_t* validity = duckdb_vector_get_validity(vector);
  if (validity != nullptr && !duckdb_validity_row_is_valid(validity, row)) return "NULL";
  void* data = duckdb_vector_get_data(vector);
  char text[64];
  switch (type) {
    case DUCKDB_TYPE_DOUBLE:
      std::snprintf(text, sizeof text, "%a", static_cast<const double*>(data)[row]);
      return text;
    case DUCKDB_TYPE_BOOLEAN:
      return static_cast<const bool*>(data)[row] ? "true" : "false";
    case DUCKDB_TYPE_INTEGER:
      return std::to_string(static_cast<const std::int32_t*>(data)[row]);
    case DUCKDB_TYPE_BIGINT:
      return std::to_string(static_cast<const std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_UBIGINT:
      return std::to_string(static_cast<const std::uint64_t*>(data)[row]);
    case DUCKDB_TYPE_VARCHAR: {
      duckdb_string_t* strings = static_cast<duckdb_string_t*>(data);
      return one_line(std::string_view(duckdb_string_t_data(&strings[row]), duckdb_string_t_length(strings[row])));
    }
    default:
      return "?type" + std::to_string(static_cast<int>(type));
  }
}

// Runs one statement; false with DuckDB's message when it fails.
bool run(duckdb_connection connection, const std::string& sql, std::vector<std::string>* rows, std::string& error) {
  duckdb_result result;
  if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
    const char* message = duckdb_result_error(&result);
    error = message != nullptr ? message : "unknown error";
    duckdb_destroy_result(&result);
    return false;
  }
  const idx_t columns = duckdb_column_count(&result);
  std::vector<duckdb_type> types;
  for (idx_t c = 0; c < columns; ++c) types.push_back(duckdb_column_type(&result, c));
  std::size_t count = 0;
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
    const idx_t size = duckdb_data_chunk_get_size(chunk);
    for (idx_t row = 0; row < size; ++row) {
      if (rows != nullptr) {
        std::string line;
        for (idx_t c = 0; c < columns; ++c) {
          if (c > 0) line += '|';
          line += value_text(duckdb_data_chunk_get_vector(chunk, c), types[c], row);
        }
        rows->push_back(std::move(line));
      }
    }
    count += size;
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&result);
  error = std::to_string(count);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long repeats = 0;
  if (argc == 3 && std::strcmp(argv[1], "--time") == 0) {
    char* end = nullptr;
    repeats = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || repeats < 1) {
      std::fprintf(stderr, "duckdb_driver: --time takes a count of runs, 1 or more, not '%s'\n", argv[2]);
      return 2;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: duckdb_driver [--time REPEATS] < statements\n");
    return 2;
  }
  duckdb_config config;
  duckdb_database database;
  duckdb_connection connection;
  char* open_error = nullptr;
  if (duckdb_create_config(&config) == DuckDBError ||
      duckdb_set_config(config, "allow_unsigned_extensions", "true") == DuckDBError ||
      duckdb_open_ext(nullptr, &database, config, &open_error) == DuckDBError) {
    std::fprintf(stderr, "duckdb_driver: cannot open a database: %s\n", open_error != nullptr ? open_error : "?");
    return 1;
  }
  duckdb_destroy_config(&config);
  if (duckdb_connect(database, &connection) == DuckDBError) {
    std::fprintf(stderr, "duckdb_driver: cannot connect\n");
    return 1;
  }
  std::string sql;
  while (std::getline(std::cin, sql)) {
    if (sql.empty()) continue;
    std::string outcome;
    if (repeats > 0 && sql.rfind("TIME ", 0) == 0) {
      sql.erase(0, 5);
      double least = std::numeric_limits<double>::infinity();
      bool ok = true;
      for (long i = 0; ok && i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ok = run(connection, sql, nullptr, outcome);
        least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      if (ok) {
        std::printf("time %.9f %s\n", least, outcome.c_str());
      } else {
        std::printf("error %s\n", one_line(outcome).c_str());
      }
    } else {
      std::vector<std::string> rows;
      if (run(connection, sql, &rows, outcome)) {
        std::printf("rows %zu\n", rows.size());
        for (const std::string& row : rows) std::printf("%s\n", row.c_str());
      } else {
        std::printf("error %s\n", one_line(outcome).c_str());
      }
    }
    std::fflush(stdout);
  }
  duckdb_disconnect(&connection);
  duckdb_close(&database);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check now, DuckDB's threads joined by the close, rather than at
  // the exit, where the checker's stopping of every thread of the process has
  // been seen to fail.
  __lsan_do_leak_check();
#endif
  return 0;
}
