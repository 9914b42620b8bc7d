/*
 * Lets C code call the C++ host layer, turning missing values and caught exceptions into return
 * codes. A successful pelo_bind fills the one `bound` object; the module calls and pelo_explain
 * dereference it untested, so binding must come first. The column path instead works from static
 * tables: pelo_recognise turns a basis text into a code, and pelo_evaluate turns that code back
 * into a basis for each row.
 */
#include "host_bridge.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "refhost/calendar.h"
#include "refhost/column.h"
#include "refhost/explain.h"
#include "refhost/functions.h"
#include "refhost/location.h"
#include "refhost/moment.h"

namespace {

// The backend's bound functions; a backend is one thread. Each holds the
// process's binding of its file. Made once, kept for the backend's life.
struct Bound {
  // Must stay the first member: members are initialised in declaration order, and the references
  // below are taken from this one.
  refhost::BoundFunctions functions;
  const refhost::BoundFunction& yrdif;
  const refhost::BoundFunction& datdif;
  const std::filesystem::path& directory;
  // Whether the column evaluation gives these modules' bits: they were built
  // with this extension, from its commit. Else every row calls them.
  bool column;
  // Both files have to match the build commit; one that does not is enough to send every row
  // through the modules.
  explicit Bound(const std::filesystem::path& from)
      : functions(from),
        yrdif(functions[refhost::YRDIF]),
        datdif(functions[refhost::DATDIF]),
        directory(functions.directory()),
        column(refhost::built_from_commit(yrdif.file(), PELO_BUILD_COMMIT) &&
               refhost::built_from_commit(datdif.file(), PELO_BUILD_COMMIT)) {}
  Bound(const Bound&) = delete;  // the references point into this one
};
// Empty until pelo_bind succeeds, and never replaced after that.
std::optional<Bound> bound;

// Cuts the text to size - 1 bytes and a zero. The "%s" keeps percent signs in a path or reason
// from being read as a format.
void write_message(char* message, std::size_t size, const char* text) {
  if (size > 0) std::snprintf(message, size, "%s", text);
}

// The directory a setting names: itself, or, when empty, the one `relative`
// to this file's.
std::filesystem::path resolve(const char* directory, const char* relative) {
  // Only the address of `here` matters: it lies inside this library, which is how the library's
  // own directory is found.
  static const char here = 0;
  if (*directory != '\0') return directory;
  return (refhost::directory_of(&here) / relative).lexically_normal();
}

// Whether `directory` is the bound one, under this name or another.
bool names_bound(const std::filesystem::path& directory) {
  // Passing an error code makes equivalent() return false instead of throwing, so a directory that
  // does not exist counts as another one. `bound` must be filled.
  std::error_code error;
  return directory == bound->directory || std::filesystem::equivalent(directory, bound->directory, error);
}

// Null means no basis argument, while a zero-length text is still a basis. The view borrows the
// caller's bytes, which must outlive the call.
std::optional<std::string_view> basis_of(const char* basis, int length) {
  if (basis == nullptr) return std::nullopt;
  return std::string_view(basis, static_cast<std::size_t>(length));
}

// On a missing value `*result` is left unwritten, so callers must test the return first.
int result_of(const refhost::CallResult& call, double* result) {
  if (call.missing()) return 0;
  *result = call.value();
  return 1;
}

}  // namespace

extern "C" int pelo_bind(const char* directory, const char* relative, char* message, std::size_t size) noexcept {
  try {
    const std::filesystem::path from = resolve(directory, relative);
    if (bound) {
      if (names_bound(from)) return 0;
      write_message(message, size, bound->directory.c_str());
      return 1;
    }
    // Built in place, since Bound cannot be copied. If the constructor throws, `bound` stays empty
    // and a later call can try again.
    bound.emplace(from);
    return 0;
  } catch (const std::exception& error) {
    write_message(message, size, error.what());
  } catch (...) {
    write_message(message, size, "unknown failure");
  }
  return -1;
}

extern "C" int pelo_bound_elsewhere(const char* directory, const char* relative, char* bound_directory,
                                    std::size_t size) noexcept {
  if (!bound) return 0;
  try {
    if (names_bound(resolve(directory, relative))) return 0;
  } catch (...) {
    // A directory that cannot be resolved is not the bound one.
  }
  write_message(bound_directory, size, bound->directory.c_str());
  return 1;
}

// PostgreSQL's day 0 as the host's day number.
extern "C" const std::int64_t pelo_host_day_of_postgres_epoch = refhost::civil_day_number(2000, 1, 1);

// With microseconds, noon on 2000-01-01 is 43200000000 of 86400000000 ticks from day 14610, which
// gives 14610.5.
extern "C" double pelo_moment_value(std::int64_t ticks, std::int64_t ticks_per_day, std::int64_t epoch_day) noexcept {
  return refhost::date_value_of_ticks(ticks, static_cast<refhost::Ticks>(ticks_per_day), epoch_day);
}

extern "C" int pelo_yrdif(double date1, double date2, const char* basis, int length, double* result) noexcept {
  return result_of(bound->yrdif(date1, date2, basis_of(basis, length)), result);
}

extern "C" int pelo_datdif(double date1, double date2, const char* basis, int length, double* result) noexcept {
  return result_of(bound->datdif(date1, date2, basis_of(basis, length)), result);
}

namespace {

// The column evaluations of the two functions, with and without a basis
// argument, and the basis of each code as recognition gives it.
const refhost::ColumnCall& column_call(int yrdif, int with_basis) noexcept {
  // The first index is the function, with DATDIF in row 0, and the second is whether a basis is
  // given; the order must match the return below.
  static const refhost::ColumnCall calls[2][2] = {
      {refhost::ColumnCall(refhost::DATDIF, false), refhost::ColumnCall(refhost::DATDIF, true)},
      {refhost::ColumnCall(refhost::YRDIF, false), refhost::ColumnCall(refhost::YRDIF, true)}};
  return calls[yrdif != 0 ? 1 : 0][with_basis != 0 ? 1 : 0];
}

refhost::ColumnBasis basis_of_code(std::int32_t code) noexcept {
  // Built once, at the first use. Each basis is stored at the index of its own code, so the order
  // of the texts is free, but every code must stay below 6. A slot that no text fills keeps the
  // default basis.
  static const std::array<refhost::ColumnBasis, 6> by_code = [] {
    std::array<refhost::ColumnBasis, 6> made{};
    for (const char* text : {"30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE"}) {
      // YRDIF's recognition fills the table for both functions, so pelo_evaluate reads a DATDIF
      // code through it too.
      const refhost::ColumnBasis recognised = column_call(1, 1).recognise(text);
      made[static_cast<std::size_t>(recognised.code())] = recognised;
    }
    return made;
  }();
  // A code outside 0 to 5 gives the default basis rather than a read past the table.
  return code >= 0 && code < static_cast<std::int32_t>(by_code.size()) ? by_code[static_cast<std::size_t>(code)]
                                                                       : refhost::ColumnBasis();
}

}  // namespace

extern "C" std::int32_t pelo_recognise(int yrdif, const char* basis, int length) noexcept {
  return column_call(yrdif, 1).recognise(std::string_view(basis, static_cast<std::size_t>(length))).code();
}

// Gives 0 before any binding, without touching the empty `bound`.
extern "C" int pelo_column_evaluation(void) noexcept { return bound && bound->column ? 1 : 0; }

extern "C" int pelo_evaluate(int yrdif, int with_basis, std::int32_t basis_code, double date1, double date2,
                             double* result) noexcept {
  // A copy, because set_basis changes the call and the table entry is shared by all rows.
  refhost::ColumnCall call = column_call(yrdif, with_basis);
  call.set_basis(basis_of_code(basis_code));
  return result_of(call(date1, date2), result);
}

extern "C" ptrdiff_t pelo_explain(const char* function, int function_length, double date1, double date2,
                                  const char* basis, int length, char* out, std::size_t size, int* agrees,
                                  char* message, std::size_t message_size) noexcept {
  try {
    const refhost::Explanation explanation =
        refhost::explain_call(bound->functions, std::string_view(function, static_cast<std::size_t>(function_length)),
                              date1, date2, basis_of(basis, length));
    const std::string document = refhost::explanation_json(explanation);
    // The size must exceed the length to leave room for the zero: 10 bytes need a size of 11.
    // Otherwise `out` is untouched, which lets a caller pass null first to learn the length.
    if (out != nullptr && size > document.size()) *std::copy(document.begin(), document.end(), out) = '\0';
    *agrees = explanation.agrees() ? 1 : 0;
    return static_cast<ptrdiff_t>(document.size());
  } catch (const std::exception& error) {
    write_message(message, message_size, error.what());
  } catch (...) {
    write_message(message, message_size, "unknown failure");
  }
  // Reached only after a caught exception; -1 cannot be mistaken for a length.
  return -1;
}
