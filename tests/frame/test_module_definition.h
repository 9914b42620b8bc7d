/*
 * Declares the entry function that the test module's definitions point to.
 */
#pragma once

#include <cstdint>

#include "frame/argument_block.h"

namespace test_module {

std::int32_t test_entry(const frame::ArgumentBlock* arguments, void* result);

}  // namespace test_module
