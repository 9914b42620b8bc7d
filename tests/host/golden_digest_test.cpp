// The golden digest: every function and basis over a fixed grid of date pairs,
// through the modules' calls and through the column evaluation (one element at
// a time, and in blocks at every width of lanes the processor has), each hashed
// and checked against the digest of the results the modules have always
// given. A change that moves one bit of one result on either path fails here.

#include <gtest/gtest.h>

#include <algorithm>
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

// The column evaluation in blocks: each row of the grid (date 1 fixed, every
// date 2) a block, evaluated with `lanes`.
std::uint64_t block_digest_of(const refhost::BoundFunction& function, refhost::column_detail::Lanes lanes) {
  const std::vector<std::uint64_t> dates = test_support::golden_dates();
  test_support::Digest digest;
  std::vector<std::uint64_t> first(dates.size());
  std::vector<std::uint64_t> results(dates.size());
  std::vector<std::int32_t> statuses(dates.size());
  for (const std::optional<std::string>& basis : test_support::golden_bases()) {
    refhost::ColumnCall call(function, basis.has_value());
    if (basis) call.set_basis(*basis);
    for (const std::uint64_t a : dates) {
      std::fill(first.begin(), first.end(), a);
      refhost::column_detail::evaluate_block(call, lanes, first.data(), dates.data(), dates.size(), results.data(),
                                             sizeof(std::uint64_t), statuses.data());
      for (std::size_t i = 0; i < dates.size(); ++i) digest.add(results[i], statuses[i]);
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
    using refhost::column_detail::Lanes;
    for (const Lanes lanes : {Lanes::one, Lanes::two, Lanes::four}) {
      if (static_cast<int>(lanes) > static_cast<int>(refhost::column_detail::widest_lanes())) continue;
      EXPECT_EQ(block_digest_of(functions[row], lanes), expected)
          << "column blocks of " << static_cast<int>(lanes) << " lanes: 0x" << std::hex
          << block_digest_of(functions[row], lanes);
    }
  }
}

}  // namespace
