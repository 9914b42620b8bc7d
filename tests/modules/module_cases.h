/*
 * Describes the two built modules as rows of test parameters. A suite instantiated over the table
 * runs once per row, takes the module from the row's bound function and is labelled by case_name
 * with the module's name.
 */
#pragma once

#include <ostream>
#include <string>

#include "support/test_support.h"

namespace module_cases {

// What tells the two modules apart from the host's side.
struct ModuleCase {
  const char* path;
  const char* module_name;
  const char* function_name;
  unsigned min_arguments;
  std::size_t identifier_13_length;
  test_support::BoundModule& (*bound)();
};

inline const ModuleCase MODULES[] = {
    {PELOMANE_PATH, "pelomane", "YRDIF", 2, 18, &test_support::pelomane},
    {PELOCRIM_PATH, "pelocrim", "DATDIF", 3, 19, &test_support::pelocrim},
};

inline std::ostream& operator<<(std::ostream& out, const ModuleCase& module) { return out << module.module_name; }

inline std::string case_name(const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.module_name; }

}  // namespace module_cases
