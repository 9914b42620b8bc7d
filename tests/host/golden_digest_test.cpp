// The golden digest: every function and basis over a fixed grid of date pairs,
// through the modules' calls and through the column evaluation, each hashed
// and checked against the digest of the results the modules have always
// given. A change that moves one bit of one result on either path fails here.

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "refhost/column.h"
#include "refhost/functions.h"
#include "support/golden_grid.h"

namespace {

// The digest of the grid, one per function, as the modules give it.
constexpr std::uint64_t YRDIF_DIGEST = 0xf133792760776708;
constexpr std::uint64_t DATDIF_DIGEST = 0x04e8ede456cac049;

template <typename Call>
std::uint64_t digest_of(const refhost::BoundFunction& function) {
  const std::vector<std::uint64_t> dates = test_support::golden_dates();
  test_support::Digest digest;
  for (const std::optional<std::string>& basis : test_support::golden_bases()) {
    Call call(function, basis.has_value());
    if (basis) call.set_basis(*basis);
    for (const std::uint64_t a : dates) {
      for (const std::uint64_t b : dates) {
        const refhost::CallResult result = call.evaluate_bits(a, b);
        digest.add(result.bits, result.status);
      }
    }
  }
  return digest.value();
}

TEST(GoldenDigest, EveryPathGivesTheModulesBitsOnTheGrid) {
  const refhost::BoundFunctions functions(MODULE_DIR);
  for (const auto& [row, expected] : {std::pair{refhost::YRDIF, YRDIF_DIGEST}, {refhost::DATDIF, DATDIF_DIGEST}}) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(digest_of<refhost::BlockCall>(functions[row]), expected)
        << "modules: 0x" << std::hex << digest_of<refhost::BlockCall>(functions[row]);
    EXPECT_EQ(digest_of<refhost::ColumnCall>(functions[row]), expected)
        << "column: 0x" << std::hex << digest_of<refhost::ColumnCall>(functions[row]);
  }
}

}  // namespace
