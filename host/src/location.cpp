/*
 * Asks the dynamic loader which file holds a given address and returns that file's directory.
 */
#include "refhost/location.h"

#include <dlfcn.h>

#include "refhost/module.h"

namespace refhost {

std::filesystem::path directory_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    throw ModuleError("cannot tell which file this library was loaded from");
  }
  // A relative name is resolved against the current directory at this moment.
  return std::filesystem::absolute(info.dli_fname).lexically_normal().parent_path();
}

}  // namespace refhost
