#pragma once

// The evaluation of one of DuckDB's vectors of rows: the one place where the
// extension evaluates, so that what evaluates a column can change without the
// rest of the extension knowing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "refhost/functions.h"

namespace pelosql::duckdb {

// The rows of a vector, read: for each row its two date values (as bit
// patterns, as the host layer's calls take them), its basis
// text (when the call has one; borrowed from the vector) and whether it is
// evaluated at all (a row with a NULL or an infinite argument is not).
struct VectorRows {
  std::size_t count = 0;
  const std::uint64_t* date1 = nullptr;
  const std::uint64_t* date2 = nullptr;
  const std::string_view* basis = nullptr;  // nullptr: the call without a basis
  const bool* evaluate = nullptr;           // nullptr: every row
  // Whether every evaluated row's basis is known to be one text (a constant
  // of the query), so that the rows' texts need not be compared.
  bool one_basis = false;
};

// How a vector is evaluated: by the host layer's column evaluation, or
// through the module's entry point for each row (the functions named
// _through_modules, and every function when the bound modules are not of
// this build, whose bits the column evaluation may not give).
enum class Evaluation { column, through_modules };

// Evaluates `function` on each row that is evaluated, writing its result to
// `result[row]` and whether it is the module's missing value to
// `missing[row]`; rows not evaluated are left as they are. Either way each
// row gets the bits of the module's call. A basis is recognised once for each
// run of rows with the same text (a constant basis, which DuckDB hands as
// each row's own copy of the text, once per vector) and, by the column
// evaluation, once per distinct text of the vector. Safe on any number of
// threads at once; may throw std::bad_alloc (a long basis text kept).
void evaluate_vector(const refhost::BoundFunction& function, Evaluation evaluation, const VectorRows& rows,
                     double* result, bool* missing);

}  // namespace pelosql::duckdb
