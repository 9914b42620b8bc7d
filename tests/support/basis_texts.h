#pragma once

#include <string_view>

#include "daycount/basis.h"

// Basis texts and what they select, in YRDIF (where the age basis exists) and
// in DATDIF, with the number of the rule that decides (0: none, no basis). The
// day-count core's tests and the explain tests both read this table.
namespace test_support {

struct BasisTextCase {
  std::string_view text;
  daycount::BasisCode yrdif;
  int yrdif_rule;
  daycount::BasisCode datdif;
  int datdif_rule;
};

using enum daycount::BasisCode;

inline constexpr BasisTextCase BASIS_TEXT_CASES[] = {
    {"30/360", BASIS_30_360, 1, BASIS_30_360, 1},
    {"30E/360", BASIS_30_360, 1, BASIS_30_360, 1},
    {"360/360", BASIS_30_360, 2, BASIS_30_360, 2},
    {"360", BASIS_30_360, 8, BASIS_30_360, 8},
    {"ACT/ACT", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"act/act", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"ACTACT", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"Actual", BASIS_ACT_ACT, 6, BASIS_ACT_ACT, 6},
    {"ACT/360", BASIS_ACT_360, 4, BASIS_ACT_360, 4},
    {"actual/360", BASIS_ACT_360, 4, BASIS_ACT_360, 4},
    {"ACT/365", BASIS_ACT_365, 5, BASIS_ACT_365, 5},
    {"ACTUAL/365", BASIS_ACT_365, 5, BASIS_ACT_365, 5},
    {"ACT/365/360", BASIS_ACT_360, 4, BASIS_ACT_360, 4},
    {"ACT/ACT/360", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"ACT/360/360", BASIS_30_360, 2, BASIS_30_360, 2},
    {"ACT/30/360", BASIS_30_360, 1, BASIS_30_360, 1},
    {"AGE", BASIS_AGE, 7, BASIS_NONE, 0},
    {"age", BASIS_AGE, 7, BASIS_NONE, 0},
    {"AGE/360", BASIS_AGE, 7, BASIS_30_360, 8},
    {"360/ACT", BASIS_30_360, 8, BASIS_30_360, 8},
    {"A/360", BASIS_30_360, 8, BASIS_30_360, 8},
    {"ACT", BASIS_NONE, 0, BASIS_NONE, 0},
    {"ACT/366", BASIS_NONE, 0, BASIS_NONE, 0},
    {"30/365", BASIS_NONE, 0, BASIS_NONE, 0},
    {"30", BASIS_NONE, 0, BASIS_NONE, 0},
    {"AC T/ACT", BASIS_NONE, 0, BASIS_NONE, 0},
    {"", BASIS_NONE, 0, BASIS_NONE, 0},
    {"      ", BASIS_NONE, 0, BASIS_NONE, 0},
    {"   ACT/ACT   ", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"  act/act  ", BASIS_ACT_ACT, 3, BASIS_ACT_ACT, 3},
    {"\tact/360\t", BASIS_ACT_360, 4, BASIS_ACT_360, 4},
    {"AC\tT/ACT", BASIS_NONE, 0, BASIS_NONE, 0},
    {"actual/365 and more text", BASIS_ACT_365, 5, BASIS_ACT_365, 5},
    // Over 16 bytes: the byte-by-byte passes, where "ACTUAL" must still come before "AGE".
    {"ACTUAL BASIS, AGE", BASIS_ACT_ACT, 6, BASIS_ACT_ACT, 6},
    // A second "360" decides before any "ACT" rule, there too.
    {"ACT/360, and 360 again", BASIS_30_360, 2, BASIS_30_360, 2},
    {"age in completed years", BASIS_AGE, 7, BASIS_NONE, 0},
};

}  // namespace test_support
