#include "column_evaluation.h"

namespace pelosql::duckdb {

void evaluate_vector(const refhost::BoundFunction& function, const VectorRows& rows, double* result,
                     bool* missing) noexcept {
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
    const refhost::CallResult outcome = call(rows.date1[row], rows.date2[row]);
    missing[row] = outcome.missing();
    result[row] = outcome.value();
  }
}

}  // namespace pelosql::duckdb
