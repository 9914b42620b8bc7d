#include "column_evaluation.h"

#include <bit>

#include "refhost/column.h"

namespace pelosql::duckdb {

namespace {

// Through the module's entry point, row by row.
void through_modules(const refhost::BoundFunction& function, const VectorRows& rows, double* result, bool* missing) {
  refhost::BlockCall call(function, rows.basis != nullptr);
  // The basis the call holds: a run of rows of one text keeps it.
  std::string_view held;
  bool holding = false;
  for (std::size_t row = 0; row < rows.count; ++row) {
    if (rows.evaluate != nullptr && !rows.evaluate[row]) continue;
    // DuckDB hands a constant basis as a flat vector, each row its own copy
    // of the text: equal texts, compared (most are a few bytes), keep it.
    if (rows.basis != nullptr && (!holding || rows.basis[row] != held)) {
      held = rows.basis[row];
      holding = true;
      call.set_basis(held);
    }
    const refhost::CallResult outcome = call.evaluate_bits(rows.date1[row], rows.date2[row]);
    missing[row] = outcome.missing();
    result[row] = outcome.value();
  }
}

// By the column evaluation: each run of evaluated rows with one basis text
// as one block, straight into the result.
void by_column(const refhost::BoundFunction& function, const VectorRows& rows, double* result, bool* missing) {
  refhost::ColumnCall call(function, rows.basis != nullptr);
  refhost::ColumnBases bases(call);
  std::string_view held;
  bool holding = false;
  std::size_t row = 0;
  while (row < rows.count) {
    if (rows.evaluate != nullptr && !rows.evaluate[row]) {
      ++row;
      continue;
    }
    if (rows.basis != nullptr && (!holding || rows.basis[row] != held)) {
      held = rows.basis[row];
      holding = true;
      call.set_basis(bases(held));
    }
    std::size_t end = row + 1;
    while (end < rows.count && (rows.evaluate == nullptr || rows.evaluate[end]) &&
           (rows.basis == nullptr || rows.one_basis || rows.basis[end] == held)) {
      ++end;
    }
    call.evaluate_block(rows.date1 + row, rows.date2 + row, end - row, result + row, sizeof(double), nullptr);
    for (std::size_t i = row; i < end; ++i) {
      missing[i] = std::bit_cast<std::uint64_t>(result[i]) == refhost::CallResult::missing_result().bits;
    }
    row = end;
  }
}

}  // namespace

void evaluate_vector(const refhost::BoundFunction& function, Evaluation evaluation, const VectorRows& rows,
                     double* result, bool* missing) {
  if (evaluation == Evaluation::through_modules) {
    through_modules(function, rows, result, missing);
  } else {
    by_column(function, rows, result, missing);
  }
}

}  // namespace pelosql::duckdb
