#include "refhost/functions.h"

#include <string>

namespace refhost {
namespace {

bool same_letters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string counts(unsigned least, unsigned most) {
  return least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
}

}  // namespace

const FunctionSpec* find_function(std::string_view name) noexcept {
  for (const FunctionSpec& spec : FUNCTIONS) {
    if (same_letters(spec.name, name)) return &spec;
  }
  return nullptr;
}

BoundFunction::BoundFunction(const FunctionSpec& spec, const std::filesystem::path& path)
    : spec_(&spec), file_(bind_file(path)) {
  const FunctionInfo& function = file_->function();
  if (function.name != spec.name || function.min_arguments != spec.min_arguments ||
      function.max_arguments != spec.max_arguments) {
    throw ModuleError("'" + path.string() + "' provides " + function.name + " with " +
                      counts(function.min_arguments, function.max_arguments) + " arguments, not " +
                      std::string(spec.name) + " with " + counts(spec.min_arguments, spec.max_arguments));
  }
  entry_ = function.entry;
}

BoundFunction bind_function(const FunctionSpec& spec, const std::filesystem::path& directory) {
  return BoundFunction(spec, directory / spec.file);
}

}  // namespace refhost
