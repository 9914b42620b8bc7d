#include "module_search.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fnhost {
namespace {

// Where an installed fnhost keeps its modules, relative to this executable's
// directory; empty when this fnhost was not built for an installed layout or
// the executable cannot be found.
std::filesystem::path installed_module_dir() {
#ifdef FNHOST_INSTALLED_MODULE_DIR
  // Relative to the executable, so an installed tree can be moved as a whole.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return {};
  return (executable.parent_path() / FNHOST_INSTALLED_MODULE_DIR).lexically_normal();
#else
  return {};
#endif
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string describe_path(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::filesystem::path module_directory(const std::optional<std::string>& option) {
  if (option) return *option;
  if (const char* from_environment = std::getenv("FNHOST_MODULE_DIR");
      from_environment != nullptr && *from_environment != '\0') {
    return from_environment;
  }
  const std::filesystem::path installed = installed_module_dir();
  std::error_code error;
  if (!installed.empty() && std::filesystem::is_directory(installed, error)) return installed;
  return FNHOST_BUILD_MODULE_DIR;
}

std::unique_ptr<refhost::Module> open_module_for(const std::string& function, const std::filesystem::path& directory,
                                                 refhost::Host& host) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    throw refhost::ModuleError("module directory " + describe_path(directory) + " does not exist");
  }
  std::vector<std::filesystem::path> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().extension() == ".so") candidates.push_back(entry.path());
  }
  std::sort(candidates.begin(), candidates.end());
  const std::string wanted = upper(function);
  for (const auto& candidate : candidates) {
    try {
      auto module = std::make_unique<refhost::Module>(candidate);
      module->bind(host);
      if (module->function().name == wanted) return module;
    } catch (const refhost::ModuleError&) {
      // Not a module of this kind: other files may sit in the directory.
    }
  }
  throw refhost::ModuleError("no module in " + describe_path(directory) + " provides the function " + wanted);
}

std::filesystem::path module_path(const std::string& name_or_path, const std::filesystem::path& directory) {
  const bool is_path =
      name_or_path.find('/') != std::string::npos || (name_or_path.size() > 3 && name_or_path.ends_with(".so"));
  if (is_path) return name_or_path;
  return directory / (name_or_path + ".so");
}

}  // namespace fnhost
