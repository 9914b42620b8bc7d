/*
 * Pairs a record demanding exactly three arguments with the entry that reads all three without
 * checking their count.
 */
#include "frame/module_definition.h"

#include "datdif_entry.h"
#include "module_stamp.h"

namespace frame {

constinit const FunctionDefinitionRecord function_definition =
    make_function_definition(PELO_STAMP_FUNCTION_NAME, /*min_arguments=*/3, /*max_arguments=*/3);
constinit const EntryPoint module_entry_point = &daydiff::datdif_entry;

}  // namespace frame
