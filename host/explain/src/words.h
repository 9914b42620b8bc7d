#pragma once

#include <string>

#include "refhost/explain.h"

// The phrases of the working that more than one renderer writes: the text's
// lines and the JSON document's facts say the same things in the same words.
namespace refhost::words {

// Why a date value is not usable ("it is the missing value"); empty when it is.
std::string date_reason(const DatesStep::Date& date);
// What a rule tests: "KEY" then "NEXT", or "KEY" anywhere.
std::string rule_test(const BasisStep::Rule& rule);
// Why a rule matched or did not, from what its search found in the text.
std::string rule_reason(const BasisStep::Rule& rule, BytesShown shown);
// Why a working ended in the missing value before any date was counted.
std::string result_reason(const ResultStep& result);
// Whether the result step is such an end.
bool failed(const ResultStep& result) noexcept;

}  // namespace refhost::words
