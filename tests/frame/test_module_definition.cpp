// The definitions the frame expects of a module, for a test module "TESTFN".

#include "test_module_definition.h"

#include "frame/module_definition.h"

namespace frame {

constinit const FunctionDefinitionRecord function_definition = make_function_definition("TESTFN", 1, 3);

constinit const EntryPoint module_entry_point = &test_module::test_entry;

}  // namespace frame

namespace test_module {

std::int32_t test_entry(const frame::ArgumentBlock*, void*) { return 7; }

}  // namespace test_module
