#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "refhost/host.h"
#include "refhost/module.h"

// Where fnhost finds the modules, and the module that provides a function.
namespace fnhost {

// The module directory, the first of: the --module-dir option when given;
// $FNHOST_MODULE_DIR when set and not empty; for an installed fnhost, the
// installed module directory relative to this executable
// (<prefix>/bin/../<libdir>/pelo) when it exists; the build's module directory.
std::filesystem::path module_directory(const std::optional<std::string>& option);

// Loads and binds the module of `directory` that provides `function` (compared
// without regard to case). Throws refhost::ModuleError when none does.
std::unique_ptr<refhost::Module> open_module_for(const std::string& function, const std::filesystem::path& directory,
                                                 refhost::Host& host);

// A module given on a command line: a path (it holds a '/' or ends in ".so"), or
// a module name looked up as NAME.so in `directory`.
std::filesystem::path module_path(const std::string& name_or_path, const std::filesystem::path& directory);

}  // namespace fnhost
