// The SQLite loadable extension: yrdif(date1, date2 [, basis]) and
// datdif(date1, date2, basis), evaluated by the function modules pelomane.so
// and pelocrim.so through the host layer, and pelo_explain(function, date1,
// date2 [, basis]), the host layer's working of one call as its JSON document.
//
// The modules are looked for in the directory above the one this file is in:
// <libdir>/pelo for an installed <libdir>/pelo/sqlite/pelo.so, build/modules for
// the build's build/modules/sqlite/pelo.so. Each connection's functions hold
// the process's binding of the files (refhost::bind_file), shared with every
// other connection and host of the process.

#include <sqlite3ext.h>

// The routines SQLite hands the extension at its load: every SQLite call here
// goes through them, date_argument.h's too, so it comes after.
SQLITE_EXTENSION_INIT1

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "date_argument.h"
#include "refhost/column.h"
#include "refhost/explain.h"
#include "refhost/functions.h"
#include "refhost/location.h"

namespace {

using refhost::BoundFunction;

// The directory of the modules: the parent of the directory of this file.
std::filesystem::path module_directory() {
  static const char here = 0;
  return refhost::directory_of(&here).parent_path();
}

// A function's name as SQL calls it: the table's name in lowercase.
struct SqlName {
  char text[16] = {};
};
SqlName sql_name(const BoundFunction& function) noexcept {
  SqlName name;
  const std::string_view row_name = function.row().name;
  for (std::size_t i = 0; i < row_name.size() && i + 1 < sizeof name.text; ++i) {
    const char c = row_name[i];
    name.text[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name;
}

// Whether a date argument is the text 'now', in any case, which SQLite's date
// functions read as the current moment: a deterministic function cannot, so
// it is an error, as SQLite's own use of 'now' is where a deterministic value
// is needed (an index, a generated column).
bool is_now(sqlite3_value* value) noexcept {
  const int type = sqlite3_value_type(value);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
  const auto* text = sqlite3_value_text(value);
  return text != nullptr && sqlite3_stricmp(reinterpret_cast<const char*>(text), "now") == 0;
}

// The error of a date argument 'now', naming the function and the argument.
void refuse_now(sqlite3_context* context, const char* function, int argument) noexcept {
  char message[160];
  const int length = std::snprintf(message, sizeof message,
                                   "%s(): date%d is 'now', which a deterministic function does not read: write "
                                   "date('now') for today",
                                   function, argument);
  sqlite3_result_error(context, message, std::min(length, static_cast<int>(sizeof message) - 1));
}

// A text argument (the basis, explain's function name) as SQLite's own text
// functions take any value: an INTEGER or a REAL as the text SQLite writes for
// it, a BLOB as the text of its bytes, all of them. False when SQLite cannot
// give the text (out of memory), which is then the call's result.
bool text_argument(sqlite3_context* context, sqlite3_value* value, std::string_view& text) noexcept {
  const auto* bytes = sqlite3_value_text(value);
  if (bytes == nullptr) {
    sqlite3_result_error_nomem(context);
    return false;
  }
  text = std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value)));
  return true;
}

// What one registration of a function evaluates with: the bound function,
// its column evaluation for the registration's count of arguments, and the
// distinct basis texts met, each recognised once. A connection runs one call
// of its functions at a time, so the texts kept need no lock. With
// through_modules (yrdif_through_modules, datdif_through_modules) every row
// goes through the module's entry point instead.
struct Registered {
  Registered(const BoundFunction& bound, int count, bool modules)
      : function(bound), column(bound, count == 3), through_modules(modules), bases(column) {}
  BoundFunction function;
  refhost::ColumnCall column;
  bool through_modules;
  refhost::ColumnBases bases;
};

// One object per basis code, never freed: what a statement's auxiliary data
// points at, so that keeping a basis for the statement allocates nothing.
const refhost::ColumnBasis& kept_basis(refhost::ColumnBasis basis) noexcept {
  static const std::array<refhost::ColumnBasis, 6> by_code = [] {
    std::array<refhost::ColumnBasis, 6> made{};
    const refhost::ColumnCall yrdif(refhost::YRDIF, true);
    for (const char* text : {"30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE"}) {
      const refhost::ColumnBasis recognised = yrdif.recognise(text);
      made[static_cast<std::size_t>(recognised.code())] = recognised;
    }
    return made;
  }();
  return by_code[static_cast<std::size_t>(basis.code()) % by_code.size()];
}

// The basis of the row: recognised once per statement where the text is a
// constant of the statement (SQLite keeps the auxiliary data of a constant
// argument from row to row and drops it after each row otherwise), else once
// per distinct text of the connection.
refhost::ColumnBasis basis_of(sqlite3_context* context, Registered& registered, std::string_view text) {
  if (const void* kept = sqlite3_get_auxdata(context, 2)) return *static_cast<const refhost::ColumnBasis*>(kept);
  const refhost::ColumnBasis basis = registered.bases(text);
  sqlite3_set_auxdata(context, 2, const_cast<refhost::ColumnBasis*>(&kept_basis(basis)), nullptr);
  return basis;
}

// One row, decided as SQLite's own date functions decide: NULL in any
// argument gives NULL, and so does a date they do not read (julianday() of it
// is NULL) and the modules' missing result. A basis of any type is read as
// text, as SQLite's text functions read it. The one error is a date 'now'
// (and a failure of memory).
void evaluate(sqlite3_context* context, int count, sqlite3_value** arguments) noexcept {
  auto& registered = *static_cast<Registered*>(sqlite3_user_data(context));
  const BoundFunction& function = registered.function;
  for (int i = 0; i < count; ++i) {
    if (sqlite3_value_type(arguments[i]) == SQLITE_NULL) {
      sqlite3_result_null(context);
      return;
    }
  }
  const std::optional<double> date1 = pelosql::sqlite::read_date_argument(arguments[0]);
  const std::optional<double> date2 = pelosql::sqlite::read_date_argument(arguments[1]);
  if (!date1 || !date2) {
    for (int i = 0; i < 2; ++i) {
      if (is_now(arguments[i])) return refuse_now(context, sql_name(function).text, i + 1);
    }
    sqlite3_result_null(context);
    return;
  }
  std::optional<std::string_view> basis;
  if (count == 3) {
    std::string_view text;
    if (!text_argument(context, arguments[2], text)) return;
    basis = text;
  }
  refhost::CallResult result;
  if (registered.through_modules) {
    result = function(*date1, *date2, basis);
  } else {
    refhost::ColumnCall call = registered.column;
    if (basis) {
      try {
        call.set_basis(basis_of(context, registered, *basis));
      } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
        return;
      }
    }
    result = call(*date1, *date2);
  }
  if (result.missing()) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_double(context, result.value());
  }
}

// The subtype SQLite's JSON functions give their results and look for in
// their arguments: a text of this subtype is taken as JSON, not as a string.
constexpr unsigned JSON_SUBTYPE = 'J';

// pelo_explain(function, date1, date2 [, basis]): the working of one call as
// its JSON document, of SQLite's JSON subtype (json_object() and the other
// JSON functions nest it as JSON), the dates read as the functions read them.
// It gives NULL where the call gives NULL whatever the basis: NULL in any
// argument, a date SQLite's date functions do not read ('now' is an error, as
// for the functions). The function's name
// and the basis are read as text, of any type. A function explain does not
// know, or a call it does not take (DATDIF without a basis), is an error in
// the host layer's words, which name the function.
void explain(sqlite3_context* context, int count, sqlite3_value** arguments) noexcept {
  const auto& functions = *static_cast<const refhost::BoundFunctions*>(sqlite3_user_data(context));
  // Formed without allocating, so that reporting a failure cannot fail.
  const auto fail = [context](const char* what) noexcept {
    char message[600];
    const int length = std::snprintf(message, sizeof message, "pelo_explain(): %s", what);
    sqlite3_result_error(context, message, std::min(length, static_cast<int>(sizeof message) - 1));
  };
  try {
    for (int i = 0; i < count; ++i) {
      if (sqlite3_value_type(arguments[i]) == SQLITE_NULL) return sqlite3_result_null(context);
    }
    const std::optional<double> date1 = pelosql::sqlite::read_date_argument(arguments[1]);
    const std::optional<double> date2 = pelosql::sqlite::read_date_argument(arguments[2]);
    if (!date1 || !date2) {
      for (int i = 1; i < 3; ++i) {
        if (is_now(arguments[i])) return refuse_now(context, "pelo_explain", i);
      }
      return sqlite3_result_null(context);
    }
    std::string_view function;
    if (!text_argument(context, arguments[0], function)) return;
    std::optional<std::string_view> basis;
    if (count == 4) {
      std::string_view text;
      if (!text_argument(context, arguments[3], text)) return;
      basis = text;
    }
    const std::string document =
        refhost::explanation_json(refhost::explain_call(functions, function, *date1, *date2, basis));
    sqlite3_result_text(context, document.c_str(), static_cast<int>(document.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(context, JSON_SUBTYPE);
  } catch (const refhost::ExplainError& error) {
    fail(error.what());
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    fail(error.what());
  }
}

// SQLite from 3.45 on wants a function that sets a subtype to say so.
#ifdef SQLITE_RESULT_SUBTYPE
constexpr int EXPLAIN_FLAGS = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS | SQLITE_RESULT_SUBTYPE;
#else
constexpr int EXPLAIN_FLAGS = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
#endif

void release_functions(void* functions) { delete static_cast<refhost::BoundFunctions*>(functions); }

// Each registration holds its own copy of the bound function, and with it the
// process's binding of the file, dropped by SQLite when the function is
// replaced or the connection closes.
void release_function(void* registered) { delete static_cast<Registered*>(registered); }

int register_function(sqlite3* db, const char* name, int arguments, const BoundFunction& function,
                      bool through_modules) {
  // On failure SQLite calls release_function itself.
  return sqlite3_create_function_v2(db, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    new Registered(function, arguments, through_modules), evaluate, nullptr, nullptr,
                                    release_function);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_pelo_init(sqlite3* db, char** error_message,
                                                                        const sqlite3_api_routines* api) {
  try {
    // Every load hands over the routines of the process's SQLite library, the
    // same table each time. They are stored at the first load only, so that a
    // connection loading the extension on one thread writes nothing that a
    // connection evaluating on another thread reads. A second SQLite library
    // in the process would hand over other routines, which the functions
    // registered through the first cannot use: such a load is refused.
    static std::once_flag routines_kept;
    std::call_once(routines_kept, [api] { SQLITE_EXTENSION_INIT2(api); });
    if (sqlite3_api != api) {
      if (error_message != nullptr) {
        *error_message = api->mprintf("pelo: already loaded by another SQLite library of this process");
      }
      return SQLITE_ERROR;
    }
    // Every function of the table, registered under its name in lowercase
    // for each count of arguments it takes, and again with _through_modules
    // after its name, evaluating each row through the module's entry point.
    const refhost::BoundFunctions functions(module_directory());
    int status = SQLITE_OK;
    for (const BoundFunction& function : functions.all()) {
      const SqlName name = sql_name(function);
      const std::string through_modules = std::string(name.text) + "_through_modules";
      for (unsigned count = function.row().min_arguments; status == SQLITE_OK && count <= function.row().max_arguments;
           ++count) {
        status = register_function(db, name.text, static_cast<int>(count), function, false);
        if (status == SQLITE_OK) {
          status = register_function(db, through_modules.c_str(), static_cast<int>(count), function, true);
        }
      }
    }
    for (const int count : {3, 4}) {
      if (status != SQLITE_OK) break;
      // On failure SQLite calls release_functions itself.
      status =
          sqlite3_create_function_v2(db, "pelo_explain", count, EXPLAIN_FLAGS, new refhost::BoundFunctions(functions),
                                     explain, nullptr, nullptr, release_functions);
    }
    return status;
  } catch (const std::exception& error) {
    if (error_message != nullptr) *error_message = api->mprintf("pelo: %s", error.what());
    return SQLITE_ERROR;
  }
}
