#pragma once

#include <cstdint>

#include "frame/argument_block.h"

namespace yeardiff {

// YRDIF(date 1, date 2 [, basis]): the difference in years. Status 0 with the
// result, or STATUS_INVALID_ARGUMENT with the missing value.
std::int32_t yrdif_entry(const frame::ArgumentBlock* arguments, void* result);

}  // namespace yeardiff
