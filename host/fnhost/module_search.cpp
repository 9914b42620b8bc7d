/*
 * Settles the module directory by trying sources in turn, an empty string meaning that the choice
 * is left to the host.
 */
#include "module_search.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fnhost {

std::string installed_module_dir() {
#ifdef FNHOST_INSTALLED_MODULE_DIR
  // Relative to the executable, so an installed tree can be moved as a whole.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return {};
  // Folded as text, without touching the disk: /opt/f/bin/fnhost with ../lib/pelo gives
  // /opt/f/lib/pelo, whether or not it exists.
  return (executable.parent_path() / FNHOST_INSTALLED_MODULE_DIR).lexically_normal().string();
#else
  return {};
#endif
}

std::string module_dir_option(const std::string& option) {
  if (!option.empty()) return option;
  // A variable set to an empty string counts as unset.
  if (const char* from_environment = std::getenv("FNHOST_MODULE_DIR");
      from_environment != nullptr && *from_environment) {
    return {};
  }
  const std::string installed = installed_module_dir();
  std::error_code error;
  // The error_code overload does not throw; a failed lookup counts as no directory.
  if (!installed.empty() && std::filesystem::is_directory(installed, error)) return installed;
  return {};
}

}  // namespace fnhost
