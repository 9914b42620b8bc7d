/*
 * Supplies the frame's constants for this module, initialized statically so they hold before any
 * dynamic initializer runs.
 */
#include "frame/module_definition.h"

#include "module_stamp.h"
#include "yrdif_entry.h"

namespace frame {

constinit const FunctionDefinitionRecord function_definition =
    make_function_definition(PELO_STAMP_FUNCTION_NAME, /*min_arguments=*/2, /*max_arguments=*/3);
constinit const EntryPoint module_entry_point = &yeardiff::yrdif_entry;

}  // namespace frame
