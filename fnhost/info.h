#pragma once

#include "command_line.h"

namespace fnhost {

// fnhost info MODULE: loads and binds the module file (a path, or a name looked
// up in the module directory) once its symbols show it a module, and prints
// its header records.
int command_info(const Invocation& invocation);

}  // namespace fnhost
