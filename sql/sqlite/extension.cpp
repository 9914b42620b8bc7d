// The SQLite loadable extension: yrdif(date1, date2 [, basis]) and
// datdif(date1, date2, basis), evaluated by the function modules pelomane.so
// and pelocrim.so through the reference host.
//
// The modules are looked for in the directory above the one this file is in:
// <libdir>/pelo for an installed <libdir>/pelo/sqlite/pelo.so, build/modules for
// the build's build/modules/sqlite/pelo.so. They are bound once per process and
// shared by its connections (see pelosql::acquire).

#include <dlfcn.h>
#include <sqlite3ext.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bound_modules.h"
#include "date_reading.h"

SQLITE_EXTENSION_INIT1

namespace {

using pelosql::BoundModules;
using Binding = std::shared_ptr<const BoundModules>;

enum class Function { yrdif, datdif };

const char* name_of(Function function) { return function == Function::yrdif ? "yrdif" : "datdif"; }

// The directory of the modules: the parent of the directory of this file.
std::filesystem::path module_directory() {
  static const char here = 0;
  Dl_info info{};
  if (dladdr(&here, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    throw refhost::ModuleError("cannot tell where the extension was loaded from");
  }
  return std::filesystem::absolute(info.dli_fname).lexically_normal().parent_path().parent_path();
}

// A date argument as SQLite's date functions read it, as a host day number.
std::optional<double> read_date(sqlite3_value* value) {
  std::optional<pelosql::sqlite::JulianMilliseconds> moment;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      moment = pelosql::sqlite::read_julian_day(sqlite3_value_double(value));
      break;
    case SQLITE_TEXT: {
      const auto* text = sqlite3_value_text(value);
      const int length = sqlite3_value_bytes(value);
      if (text != nullptr) {
        moment = pelosql::sqlite::read_date_text(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
      }
      break;
    }
    default:
      break;
  }
  if (!moment) return std::nullopt;
  return pelosql::sqlite::host_day_number(*moment);
}

// The error of one row, formed without allocating (a row's evaluation throws nothing).
void report(sqlite3_context* context, Function function, const char* what) noexcept {
  char message[160];
  const int length = std::snprintf(message, sizeof message, "%s(): %s", name_of(function), what);
  sqlite3_result_error(context, message, std::min(length, static_cast<int>(sizeof message) - 1));
}

// One row: NULL in any argument gives NULL; a date SQLite's date functions do
// not read, or a basis that is not text, is an error; the modules' missing
// result is NULL.
void evaluate(sqlite3_context* context, int count, sqlite3_value** arguments, Function function) noexcept {
  for (int i = 0; i < count; ++i) {
    if (sqlite3_value_type(arguments[i]) == SQLITE_NULL) {
      sqlite3_result_null(context);
      return;
    }
  }
  const std::optional<double> date1 = read_date(arguments[0]);
  if (!date1) return report(context, function, "date1 is not a date (yyyy-mm-dd [hh:mm[:ss[.sss]]] or a Julian day)");
  const std::optional<double> date2 = read_date(arguments[1]);
  if (!date2) return report(context, function, "date2 is not a date (yyyy-mm-dd [hh:mm[:ss[.sss]]] or a Julian day)");
  const auto* binding = static_cast<const Binding*>(sqlite3_user_data(context));
  refhost::CallResult result;
  if (count == 2) {
    result = (*binding)->yrdif(*date1, *date2);
  } else {
    if (sqlite3_value_type(arguments[2]) != SQLITE_TEXT) return report(context, function, "the basis is not text");
    const auto* text = sqlite3_value_text(arguments[2]);
    if (text == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
    const std::string_view basis(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_value_bytes(arguments[2])));
    result = function == Function::yrdif ? (*binding)->yrdif(*date1, *date2, basis)
                                         : (*binding)->datdif(*date1, *date2, basis);
  }
  if (result.missing()) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_double(context, result.value());
  }
}

void yrdif_function(sqlite3_context* context, int count, sqlite3_value** arguments) {
  evaluate(context, count, arguments, Function::yrdif);
}

void datdif_function(sqlite3_context* context, int count, sqlite3_value** arguments) {
  evaluate(context, count, arguments, Function::datdif);
}

// Each registration holds its own reference to the process's binding, dropped
// by SQLite when the function is replaced or the connection closes.
void release_binding(void* binding) { delete static_cast<Binding*>(binding); }

int register_function(sqlite3* db, const char* name, int arguments,
                      void (*function)(sqlite3_context*, int, sqlite3_value**), const Binding& binding) {
  // On failure SQLite calls release_binding itself.
  return sqlite3_create_function_v2(db, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    new Binding(binding), function, nullptr, nullptr, release_binding);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_pelo_init(sqlite3* db, char** error_message,
                                                                        const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  try {
    const Binding binding = pelosql::acquire(module_directory());
    int status = register_function(db, "yrdif", 2, yrdif_function, binding);
    if (status == SQLITE_OK) status = register_function(db, "yrdif", 3, yrdif_function, binding);
    if (status == SQLITE_OK) status = register_function(db, "datdif", 3, datdif_function, binding);
    return status;
  } catch (const std::exception& error) {
    if (error_message != nullptr) *error_message = sqlite3_mprintf("pelo: %s", error.what());
    return SQLITE_ERROR;
  }
}
