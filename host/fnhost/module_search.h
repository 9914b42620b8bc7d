#pragma once

#include <string>

namespace fnhost {

// The module directory fnhost passes to the reference host: the --module-dir
// option when given; else empty when $FNHOST_MODULE_DIR is set (the host then
// takes it); else the installed module directory next to this executable
// (<prefix>/bin/../<libdir>/pelo) when there is one; else empty, and the host
// takes the build's module directory.
std::string module_dir_option(const std::string& option);

// Where an installed fnhost looks for the modules: the installed module
// directory relative to this executable's directory, or empty when the
// executable cannot be found or was not built for an installed layout.
std::string installed_module_dir();

}  // namespace fnhost
