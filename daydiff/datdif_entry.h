#pragma once

#include <cstdint>

#include "frame/argument_block.h"

namespace daydiff {

// DATDIF(date 1, date 2, basis): the difference in days, a whole number. Status 0
// with the result, or STATUS_INVALID_ARGUMENT with the missing value.
std::int32_t datdif_entry(const frame::ArgumentBlock* arguments, void* result);

}  // namespace daydiff
