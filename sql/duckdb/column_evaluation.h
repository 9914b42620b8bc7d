#pragma once

// The evaluation of one of DuckDB's vectors of rows: the one place where the
// extension evaluates, so that what evaluates a column can change without the
// rest of the extension knowing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "refhost/functions.h"

namespace pelosql::duckdb {

// The rows of a vector, read: for each row its two date values, its basis
// text (when the call has one; borrowed from the vector) and whether it is
// evaluated at all (a row with a NULL or an infinite argument is not).
struct VectorRows {
  std::size_t count = 0;
  const double* date1 = nullptr;
  const double* date2 = nullptr;
  const std::string_view* basis = nullptr;  // nullptr: the call without a basis
  const bool* evaluate = nullptr;           // nullptr: every row
};

// Evaluates `function` on each row that is evaluated, through the module's
// entry point, writing its result to `result[row]` and whether it is the
// module's missing value to `missing[row]`; rows not evaluated are left as
// they are. The basis is given to the call once for each run of rows with the
// same text, so a constant basis once per vector. Allocates nothing; safe on
// any number of threads at once.
void evaluate_vector(const refhost::BoundFunction& function, const VectorRows& rows, double* result,
                     bool* missing) noexcept;

}  // namespace pelosql::duckdb
