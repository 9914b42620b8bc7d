#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "frame/argument_block.h"
#include "refhost/call.h"
#include "refhost/registry.h"

// The functions the module files provide, and a function bound from its file:
// what every host of the modules checks and calls.
namespace refhost {

// A function of the table: its name, the file that provides it, and the
// argument counts it takes.
struct FunctionRow {
  std::string_view name;
  std::string_view file;
  std::uint16_t min_arguments;
  std::uint16_t max_arguments;
};

inline constexpr FunctionRow YRDIF{"YRDIF", "pelomane.so", 2, 3};
inline constexpr FunctionRow DATDIF{"DATDIF", "pelocrim.so", 3, 3};
inline constexpr FunctionRow FUNCTIONS[] = {YRDIF, DATDIF};

// The function of the table with this name, in any case; nullptr for none.
const FunctionRow* find_function(std::string_view name) noexcept;

// A function of the table, bound from its file through the registry: the file
// stays bound while this lives. Cheap to copy; safe to call from any thread.
class BoundFunction {
 public:
  // Binds `path` and checks that the file is the module of `row`: it provides
  // that function with exactly that least and greatest number of arguments.
  // Throws ModuleError naming the file otherwise.
  BoundFunction(const FunctionRow& row, const std::filesystem::path& path);

  const FunctionRow& row() const noexcept { return *row_; }
  const BoundFile& file() const noexcept { return *file_; }
  // The binding of the file, to hold it on its own.
  const std::shared_ptr<const BoundFile>& file_binding() const noexcept { return file_; }
  frame::EntryPoint entry() const noexcept { return entry_; }

  // One evaluation: the entry point on the two date values and, when given,
  // the basis text (borrowed), else the two-argument call. A function that
  // needs its basis and gets none gives the missing value and status, as the
  // module gives them for an argument it cannot use.
  CallResult operator()(double date1, double date2, std::optional<std::string_view> basis) const noexcept {
    if (!basis && row_->min_arguments > 2) return CallResult::missing_result();
    return call(entry_, date1, date2, basis);
  }

 private:
  const FunctionRow* row_;
  std::shared_ptr<const BoundFile> file_;
  frame::EntryPoint entry_ = nullptr;
};

// The function of `row` from the file of that name in `directory`.
BoundFunction bind_function(const FunctionRow& row, const std::filesystem::path& directory);

}  // namespace refhost
