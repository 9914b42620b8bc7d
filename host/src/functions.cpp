/*
 * Binds the rows of the FUNCTIONS table to the files that provide them and prepares calls to their
 * entry points. BoundFunctions binds the whole table from one directory through bind_function, and
 * each BoundFunction checks that its file matches its row before it takes the entry. Lookups by
 * name go through find_function to a row and from the row to the bound function.
 */
#include "refhost/functions.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace refhost {
namespace {

// Folds ASCII letters only, whatever the locale; other bytes must be equal.
bool same_letters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

// Gives "2" for 2 and 2, "2 or 3" for 2 and 3, and "1 to 3" for 1 and 3.
std::string argument_counts(unsigned least, unsigned most) {
  if (least == most) return std::to_string(least);
  return std::to_string(least) + (most == least + 1 ? " or " : " to ") + std::to_string(most);
}

const FunctionRow* find_function(std::string_view name) noexcept {
  for (const FunctionRow& row : FUNCTIONS) {
    if (same_letters(row.name, name)) return &row;
  }
  return nullptr;
}

BoundFunction::BoundFunction(const FunctionRow& row, const std::filesystem::path& path)
    : BoundFunction(row, bind_file(path)) {}

BoundFunction::BoundFunction(const FunctionRow& row, std::shared_ptr<const BoundFile> file)
    : row_(&row), file_(std::move(file)) {
  const FunctionInfo& function = file_->function();
  // The name must match exactly here, case included, unlike in find_function. Without the test of
  // the counts, callers that trust the row could pass the entry a number of arguments it does not
  // take.
  if (function.name != row.name || function.min_arguments != row.min_arguments ||
      function.max_arguments != row.max_arguments) {
    throw ModuleError(quoted_path(file_->path()) + " provides " + function.name + " with " +
                      argument_counts(function.min_arguments, function.max_arguments) + " arguments, not " +
                      std::string(row.name) + " with " + argument_counts(row.min_arguments, row.max_arguments));
  }
  entry_ = function.entry;
}

BoundFunction bind_function(const FunctionRow& row, const std::filesystem::path& directory) {
  return BoundFunction(row, directory / row.file);
}

BlockCall::BlockCall(const BoundFunction& function, bool with_basis) noexcept
    : call_(0.0, 0.0, with_basis ? std::optional<std::string_view>("") : std::nullopt, Call::borrow_text),
      entry_(function.entry()),
      takes_(function.takes(with_basis ? 3 : 2)) {}

// A bare entry has no row to ask, so takes_ is simply true: the caller must know that the entry
// accepts two arguments, or three with a basis.
BlockCall::BlockCall(frame::EntryPoint entry, bool with_basis) noexcept
    : call_(0.0, 0.0, with_basis ? std::optional<std::string_view>("") : std::nullopt, Call::borrow_text),
      entry_(entry),
      takes_(true) {}

// Empty when the count fits, else a sentence such as "F takes 2 or 3 arguments, not 1". The
// singular is used only when exactly one argument is allowed.
std::optional<std::string> argument_count_fault(std::string_view name, unsigned least, unsigned most,
                                                std::size_t count) {
  if (count >= least && count <= most) return std::nullopt;
  return std::string(name) + " takes " + argument_counts(least, most) +
         (least == 1 && most == 1 ? " argument" : " arguments") + ", not " + std::to_string(count);
}

BoundFunctions::BoundFunctions(const std::filesystem::path& directory) : directory_(directory) {
  functions_.reserve(std::size(FUNCTIONS));
  // The first file that fails to bind throws out of the constructor, so an object that exists has
  // every row bound.
  for (const FunctionRow& row : FUNCTIONS) functions_.push_back(bind_function(row, directory));
}

// Matches by name, not by address, so a copy of a row works too.
const BoundFunction& BoundFunctions::operator[](const FunctionRow& row) const {
  for (const BoundFunction& function : functions_) {
    if (function.row().name == row.name) return function;
  }
  throw std::out_of_range("no function " + std::string(row.name) + " in the table of functions");
}

const BoundFunction* BoundFunctions::find(std::string_view name) const noexcept {
  const FunctionRow* row = find_function(name);
  // operator[] can throw, which would end the program in this noexcept method, but a row from
  // FUNCTIONS was bound by the constructor and is found.
  return row == nullptr ? nullptr : &(*this)[*row];
}

}  // namespace refhost
