// The DuckDB loadable extension, on DuckDB's stable C extension API (v1.2.0),
// so that one file loads into every DuckDB from 1.2 on:
//   yrdif(date1, date2 [, basis]), datdif(date1, date2, basis)   DOUBLE
//   yrdif_through_modules, datdif_through_modules (the same)     DOUBLE
//   pelo_explain(function, date1, date2 [, basis])               VARCHAR, the JSON document
// on DATE, TIMESTAMP (and TIMESTAMP_S, _MS, _NS), TIMESTAMP WITH TIME ZONE and
// VARCHAR dates (date_columns.h says how each becomes a date value; a text is
// read by the host layer's one reader of date texts), evaluated a vector at a
// time (column_evaluation.h), on whichever of DuckDB's threads runs the
// vector: by the host layer's column evaluation, which gives the bits of the
// function modules pelomane.so and pelocrim.so of this build, and through the
// modules' entry points row by row for the _through_modules functions (for
// checking and for benchmarks) and for modules of another build.
//
// NULL in any argument gives NULL, and so do DuckDB's infinite dates and the
// modules' missing value; a text that is not a date is an error naming the
// argument. The modules are looked for in the directory above this file's:
// <libdir>/pelo for an installed <libdir>/pelo/duckdb/pelo.duckdb_extension,
// build/modules in a build. DuckDB takes the entry point's name, pelo_init_c_api,
// from the file's name, and the API version and ABI type from the metadata the
// build appends to the file (append_metadata.cmake).
//
// Nothing thrown leaves this file: DuckDB calls it through C function pointers.

#include <duckdb_extension.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "column_evaluation.h"
#include "date_columns.h"
#include "refhost/column.h"
#include "refhost/date_text.h"
#include "refhost/explain.h"
#include "refhost/functions.h"
#include "refhost/location.h"

// The API's routines as DuckDB hands them over at the load; the header's
// names (duckdb_vector_get_data and the others) are calls through this table.
duckdb_ext_api_v1 duckdb_ext_api{};

namespace {

static_assert(sizeof(duckdb_string_t) == 16, "DuckDB's string_t: a length and 12 bytes");

// How a column of dates is held.
enum class DateKind { date, timestamp_s, timestamp_ms, timestamp, timestamp_ns, timestamp_tz, text };

struct DateType {
  DateKind kind;
  duckdb_type type;
};
constexpr std::array<DateType, 7> DATE_TYPES{{
    {DateKind::date, DUCKDB_TYPE_DATE},
    {DateKind::timestamp_s, DUCKDB_TYPE_TIMESTAMP_S},
    {DateKind::timestamp_ms, DUCKDB_TYPE_TIMESTAMP_MS},
    {DateKind::timestamp, DUCKDB_TYPE_TIMESTAMP},
    {DateKind::timestamp_ns, DUCKDB_TYPE_TIMESTAMP_NS},
    {DateKind::timestamp_tz, DUCKDB_TYPE_TIMESTAMP_TZ},
    {DateKind::text, DUCKDB_TYPE_VARCHAR},
}};

// What one registered overload evaluates: its function (for pelo_explain,
// none: the function is an argument), how its dates are held, whether it
// takes a basis, and how its vectors are evaluated. It holds the process's
// binding of the modules.
struct Overload {
  std::shared_ptr<const refhost::BoundFunctions> functions;
  const refhost::BoundFunction* function = nullptr;
  std::string sql_name;
  DateKind kind = DateKind::date;
  bool with_basis = false;
  pelosql::duckdb::Evaluation evaluation = pelosql::duckdb::Evaluation::through_modules;
};

void release_overload(void* overload) { delete static_cast<Overload*>(overload); }

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view text_of(const duckdb_string_t& value) noexcept {
  const std::uint32_t length = value.value.inlined.length;
  const char* data =
      length <= sizeof value.value.inlined.inlined ? value.value.inlined.inlined : value.value.pointer.ptr;
  return {data, length};
}

bool row_valid(const std::uint64_t* validity, idx_t row) noexcept {
  return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

// The rows are read and evaluated in pieces of this many, on the stack.
constexpr idx_t PIECE = 512;

// Reads rows [first, first + count) of a column of fixed-size values into
// date values (their bit patterns) by `convert`; clears `evaluate` for a NULL
// or a value without a date value (an infinite one). One loop per kind, so
// that the row's work is the conversion alone.
template <typename Raw, typename Convert>
void read_values(duckdb_vector vector, idx_t first, idx_t count, std::uint64_t* out, bool* evaluate,
                 Convert convert) noexcept {
  const std::uint64_t* validity = duckdb_vector_get_validity(vector);
  const Raw* data = static_cast<const Raw*>(duckdb_vector_get_data(vector)) + first;
  for (idx_t i = 0; i < count; ++i) {
    if (!evaluate[i]) continue;
    if (!row_valid(validity, first + i)) {
      evaluate[i] = false;
      continue;
    }
    const std::optional<double> value = convert(data[i]);
    if (value) {
      out[i] = std::bit_cast<std::uint64_t>(*value);
    } else {
      evaluate[i] = false;
    }
  }
}

// Reads rows [first, first + count) of a date column into date values (their
// bit patterns); clears `evaluate` for a NULL or infinite value. A text that
// is not a date sets `error` to DuckDB's words for it and gives false.
bool read_dates(DateKind kind, duckdb_vector vector, idx_t first, idx_t count, std::uint64_t* out, bool* evaluate,
                const Overload& overload, const char* argument, std::string& error) {
  using namespace pelosql::duckdb;
  switch (kind) {
    case DateKind::date:
      read_values<std::int32_t>(vector, first, count, out, evaluate, date_value_of_date);
      return true;
    case DateKind::timestamp_s:
      read_values<std::int64_t>(vector, first, count, out, evaluate, date_value_of_timestamp<SECONDS_PER_DAY>);
      return true;
    case DateKind::timestamp_ms:
      read_values<std::int64_t>(vector, first, count, out, evaluate, date_value_of_timestamp<MILLISECONDS_PER_DAY>);
      return true;
    case DateKind::timestamp:
    case DateKind::timestamp_tz:
      read_values<std::int64_t>(vector, first, count, out, evaluate, date_value_of_timestamp<MICROSECONDS_PER_DAY>);
      return true;
    case DateKind::timestamp_ns:
      read_values<std::int64_t>(vector, first, count, out, evaluate, date_value_of_timestamp<NANOSECONDS_PER_DAY>);
      return true;
    case DateKind::text:
      break;
  }
  const std::uint64_t* validity = duckdb_vector_get_validity(vector);
  const auto* data = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
  for (idx_t i = 0; i < count; ++i) {
    const idx_t row = first + i;
    if (!evaluate[i]) continue;
    if (!row_valid(validity, row)) {
      evaluate[i] = false;
      continue;
    }
    const std::string_view text = text_of(data[row]);
    refhost::DateTextFault fault;
    const std::optional<double> value = refhost::date_text_value(text, &fault);
    if (!value) {
      // As DuckDB quotes a value it cannot convert.
      error = overload.sql_name + ": " + argument + " \"" + std::string(text) + "\" " + fault.reason();
      return false;
    }
    out[i] = std::bit_cast<std::uint64_t>(*value);
  }
  return true;
}

// Reads rows of a VARCHAR column into texts; clears `evaluate` for NULL.
// Gives whether every row read holds one text: DuckDB hands a constant as
// each row's copy of one string_t, and equal string_t are equal texts (the
// same length and inlined bytes, or the same length, prefix and pointer), so
// comparing them finds a constant without comparing its texts.
bool read_texts(duckdb_vector vector, idx_t first, idx_t count, std::string_view* out, bool* evaluate) noexcept {
  const std::uint64_t* validity = duckdb_vector_get_validity(vector);
  const auto* data = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
  const duckdb_string_t* one = nullptr;
  bool constant = true;
  for (idx_t i = 0; i < count; ++i) {
    if (!evaluate[i]) continue;
    if (!row_valid(validity, first + i)) {
      evaluate[i] = false;
      continue;
    }
    const duckdb_string_t& value = data[first + i];
    if (one == nullptr) {
      one = &value;
    } else if (constant && std::memcmp(one, &value, sizeof value) != 0) {
      constant = false;
    }
    out[i] = text_of(value);
  }
  return constant;
}

// yrdif and datdif on one vector.
void evaluate(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) noexcept {
  const auto& overload = *static_cast<const Overload*>(duckdb_scalar_function_get_extra_info(info));
  const idx_t size = duckdb_data_chunk_get_size(input);
  auto* results = static_cast<double*>(duckdb_vector_get_data(output));
  std::uint64_t* result_validity = nullptr;
  try {
    const duckdb_vector date1 = duckdb_data_chunk_get_vector(input, 0);
    const duckdb_vector date2 = duckdb_data_chunk_get_vector(input, 1);
    const duckdb_vector basis = overload.with_basis ? duckdb_data_chunk_get_vector(input, 2) : nullptr;
    std::string error;
    for (idx_t first = 0; first < size; first += PIECE) {
      const idx_t count = std::min(PIECE, size - first);
      std::uint64_t dates1[PIECE];
      std::uint64_t dates2[PIECE];
      std::string_view bases[PIECE];
      bool evaluated[PIECE];
      bool missing[PIECE];
      std::fill_n(evaluated, count, true);
      if (!read_dates(overload.kind, date1, first, count, dates1, evaluated, overload, "date1", error) ||
          !read_dates(overload.kind, date2, first, count, dates2, evaluated, overload, "date2", error)) {
        duckdb_scalar_function_set_error(info, error.c_str());
        return;
      }
      const bool one_basis = basis != nullptr && read_texts(basis, first, count, bases, evaluated);
      const pelosql::duckdb::VectorRows rows{.count = count,
                                             .date1 = dates1,
                                             .date2 = dates2,
                                             .basis = basis != nullptr ? bases : nullptr,
                                             .evaluate = evaluated,
                                             .one_basis = one_basis};
      pelosql::duckdb::evaluate_vector(*overload.function, overload.evaluation, rows, results + first, missing);
      for (idx_t i = 0; i < count; ++i) {
        if (evaluated[i] && !missing[i]) continue;
        if (result_validity == nullptr) {
          duckdb_vector_ensure_validity_writable(output);
          result_validity = duckdb_vector_get_validity(output);
        }
        duckdb_validity_set_row_invalid(result_validity, first + i);
      }
    }
  } catch (const std::exception& failure) {
    duckdb_scalar_function_set_error(info, (overload.sql_name + ": " + failure.what()).c_str());
  } catch (...) {
    duckdb_scalar_function_set_error(info, (overload.sql_name + ": unknown failure").c_str());
  }
}

// pelo_explain on one vector: each row's working as its JSON document.
void explain(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) noexcept {
  const auto& overload = *static_cast<const Overload*>(duckdb_scalar_function_get_extra_info(info));
  const idx_t size = duckdb_data_chunk_get_size(input);
  std::uint64_t* result_validity = nullptr;
  try {
    const duckdb_vector names = duckdb_data_chunk_get_vector(input, 0);
    const duckdb_vector date1 = duckdb_data_chunk_get_vector(input, 1);
    const duckdb_vector date2 = duckdb_data_chunk_get_vector(input, 2);
    const duckdb_vector basis = overload.with_basis ? duckdb_data_chunk_get_vector(input, 3) : nullptr;
    std::string error;
    for (idx_t first = 0; first < size; first += PIECE) {
      const idx_t count = std::min(PIECE, size - first);
      std::string_view functions[PIECE];
      std::uint64_t dates1[PIECE];
      std::uint64_t dates2[PIECE];
      std::string_view bases[PIECE];
      bool evaluated[PIECE];
      std::fill_n(evaluated, count, true);
      read_texts(names, first, count, functions, evaluated);
      if (!read_dates(overload.kind, date1, first, count, dates1, evaluated, overload, "date1", error) ||
          !read_dates(overload.kind, date2, first, count, dates2, evaluated, overload, "date2", error)) {
        duckdb_scalar_function_set_error(info, error.c_str());
        return;
      }
      if (basis != nullptr) read_texts(basis, first, count, bases, evaluated);
      for (idx_t i = 0; i < count; ++i) {
        if (!evaluated[i]) {
          if (result_validity == nullptr) {
            duckdb_vector_ensure_validity_writable(output);
            result_validity = duckdb_vector_get_validity(output);
          }
          duckdb_validity_set_row_invalid(result_validity, first + i);
          continue;
        }
        const std::optional<std::string_view> with = basis != nullptr ? std::optional(bases[i]) : std::nullopt;
        const std::string document = refhost::explanation_json(
            refhost::explain_call(*overload.functions, functions[i], std::bit_cast<double>(dates1[i]),
                                  std::bit_cast<double>(dates2[i]), with));
        duckdb_vector_assign_string_element_len(output, first + i, document.data(), document.size());
      }
    }
  } catch (const std::exception& failure) {
    duckdb_scalar_function_set_error(info, (overload.sql_name + ": " + failure.what()).c_str());
  } catch (...) {
    duckdb_scalar_function_set_error(info, (overload.sql_name + ": unknown failure").c_str());
  }
}

// A logical type, destroyed at the end of its scope.
class LogicalType {
 public:
  explicit LogicalType(duckdb_type type) : type_(duckdb_create_logical_type(type)) {}
  ~LogicalType() { duckdb_destroy_logical_type(&type_); }
  LogicalType(const LogicalType&) = delete;
  LogicalType& operator=(const LogicalType&) = delete;
  duckdb_logical_type get() const noexcept { return type_; }

 private:
  duckdb_logical_type type_;
};

// One overload into a set: its parameters, its result and its evaluation.
void add_overload(duckdb_scalar_function_set set, const char* name, std::unique_ptr<Overload> overload,
                  bool leading_name, duckdb_type result_type, duckdb_scalar_function_t function) {
  duckdb_scalar_function scalar = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(scalar, name);
  const LogicalType text(DUCKDB_TYPE_VARCHAR);
  const LogicalType date(DATE_TYPES[static_cast<std::size_t>(overload->kind)].type);
  const LogicalType result(result_type);
  if (leading_name) duckdb_scalar_function_add_parameter(scalar, text.get());
  duckdb_scalar_function_add_parameter(scalar, date.get());
  duckdb_scalar_function_add_parameter(scalar, date.get());
  if (overload->with_basis) duckdb_scalar_function_add_parameter(scalar, text.get());
  duckdb_scalar_function_set_return_type(scalar, result.get());
  duckdb_scalar_function_set_function(scalar, function);
  duckdb_scalar_function_set_extra_info(scalar, overload.release(), release_overload);
  const duckdb_state added = duckdb_add_scalar_function_to_set(set, scalar);
  duckdb_destroy_scalar_function(&scalar);
  if (added == DuckDBError) throw std::runtime_error(std::string("cannot add an overload of ") + name);
}

// A set of overloads, registered on the connection as one function.
void register_set(duckdb_connection connection, const std::string& name,
                  const std::function<void(duckdb_scalar_function_set)>& fill) {
  duckdb_scalar_function_set set = duckdb_create_scalar_function_set(name.c_str());
  try {
    fill(set);
  } catch (...) {
    duckdb_destroy_scalar_function_set(&set);
    throw;
  }
  const duckdb_state registered = duckdb_register_scalar_function_set(connection, set);
  duckdb_destroy_scalar_function_set(&set);
  if (registered == DuckDBError) throw std::runtime_error("cannot register " + name);
}

void register_functions(duckdb_connection connection) {
  static const char here = 0;
  const auto functions = std::make_shared<const refhost::BoundFunctions>(refhost::directory_of(&here).parent_path());
  using pelosql::duckdb::Evaluation;
  for (const refhost::BoundFunction& function : functions->all()) {
    // The column evaluation gives the bits of the modules built with this
    // extension, from its commit; modules of another build are called.
    const Evaluation own = refhost::built_from_commit(function.file(), PELO_BUILD_COMMIT) ? Evaluation::column
                                                                                          : Evaluation::through_modules;
    const std::string name = lowercase(function.row().name);
    // Each function under its name, and again with _through_modules after
    // it, evaluating each row through the module's entry point.
    for (const auto& [sql_name, evaluation] :
         {std::pair{name, own}, std::pair{name + "_through_modules", Evaluation::through_modules}}) {
      register_set(connection, sql_name, [&](duckdb_scalar_function_set set) {
        for (const DateType& type : DATE_TYPES) {
          for (unsigned count = function.row().min_arguments; count <= function.row().max_arguments; ++count) {
            auto overload =
                std::make_unique<Overload>(Overload{functions, &function, sql_name, type.kind, count == 3, evaluation});
            add_overload(set, sql_name.c_str(), std::move(overload), false, DUCKDB_TYPE_DOUBLE, evaluate);
          }
        }
      });
    }
  }
  register_set(connection, "pelo_explain", [&](duckdb_scalar_function_set set) {
    for (const DateType& type : DATE_TYPES) {
      for (const bool with_basis : {false, true}) {
        auto overload = std::make_unique<Overload>(Overload{functions, nullptr, "pelo_explain", type.kind, with_basis});
        add_overload(set, "pelo_explain", std::move(overload), true, DUCKDB_TYPE_VARCHAR, explain);
      }
    }
  });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool pelo_init_c_api(duckdb_extension_info info,
                                                                       duckdb_extension_access* access) noexcept {
  try {
    // Every load hands over the routines of the process's DuckDB library, the
    // same each time: they are kept at the first load only, so that a load
    // into a second database writes nothing that a query of the first, on
    // another thread, reads. A second DuckDB library in the process would hand
    // over others, which the functions registered through the first cannot
    // use: such a load is refused.
    const auto* api = static_cast<const duckdb_ext_api_v1*>(access->get_api(info, DUCKDB_EXTENSION_API_VERSION_STRING));
    if (api == nullptr) return false;  // DuckDB has said why
    static std::once_flag kept;
    std::call_once(kept, [api] { duckdb_ext_api = *api; });
    if (std::memcmp(&duckdb_ext_api, api, sizeof duckdb_ext_api) != 0) {
      access->set_error(info, "pelo: already loaded by another DuckDB library of this process");
      return false;
    }
    duckdb_database* database = access->get_database(info);
    duckdb_connection connection;
    if (duckdb_connect(*database, &connection) == DuckDBError) {
      access->set_error(info, "pelo: cannot connect to the database");
      return false;
    }
    try {
      register_functions(connection);
    } catch (...) {
      duckdb_disconnect(&connection);
      throw;
    }
    duckdb_disconnect(&connection);
    return true;
  } catch (const std::exception& failure) {
    access->set_error(info, (std::string("pelo: ") + failure.what()).c_str());
  } catch (...) {
    access->set_error(info, "pelo: unknown failure");
  }
  return false;
}
