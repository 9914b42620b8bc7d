/*
 * Finds functions by name in the FUNCTIONS table and binds a row to the module file in a given
 * directory. The BoundFunction constructor binds the file first and takes its entry point only
 * once the name and argument limits the module reports agree with the row.
 */
#include "refhost/functions.h"

#include <string>

namespace refhost {
namespace {

bool same_letters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded, whatever the locale; other bytes must match exactly.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Equal limits give one number: 2 and 2 give "2", while 2 and 3 give "2 to 3".
std::string counts(unsigned least, unsigned most) {
  return least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
}

}  // namespace

const FunctionRow* find_function(std::string_view name) noexcept {
  for (const FunctionRow& row : FUNCTIONS) {
    if (same_letters(row.name, name)) return &row;
  }
  return nullptr;
}

BoundFunction::BoundFunction(const FunctionRow& row, const std::filesystem::path& path)
    : row_(&row), file_(bind_file(path)) {
  const FunctionInfo& function = file_->function();
  // Unlike find_function, this comparison is sensitive to case.
  if (function.name != row.name || function.min_arguments != row.min_arguments ||
      function.max_arguments != row.max_arguments) {
    throw ModuleError("'" + path.string() + "' provides " + function.name + " with " +
                      counts(function.min_arguments, function.max_arguments) + " arguments, not " +
                      std::string(row.name) + " with " + counts(row.min_arguments, row.max_arguments));
  }
  entry_ = function.entry;
}

BoundFunction bind_function(const FunctionRow& row, const std::filesystem::path& directory) {
  return BoundFunction(row, directory / row.file);
}

}  // namespace refhost
