#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A range of argument counts in words: "3", "2 or 3", "1 to 4".
std::string argument_counts(unsigned least, unsigned most);

// The one rule of argument counts, for every host: a call of the function
// `name`, which takes `least` to `most` arguments, with `count` of them. None
// when the call may be made; else the words every host reports, in its own
// kind of error: "DATDIF takes 3 arguments, not 2", "YRDIF takes 2 or 3
// arguments, not 4". (YRDIF without a basis is its two-argument call; DATDIF
// without one is a call of too few.)
std::optional<std::string> argument_count_fault(std::string_view name, unsigned least, unsigned most,
                                                std::size_t count);
inline std::optional<std::string> argument_count_fault(const FunctionRow& row, std::size_t count) {
  return argument_count_fault(row.name, row.min_arguments, row.max_arguments, count);
}

// A function of the table, bound from its file through the registry: the file
// stays bound while this lives. Cheap to copy; safe to call from any thread.
class BoundFunction {
 public:
  // Binds `path` and checks that the file is the module of `row`: it provides
  // that function with exactly that least and greatest number of arguments.
  // Throws ModuleError naming the file otherwise.
  BoundFunction(const FunctionRow& row, const std::filesystem::path& path);
  // The same check of a file already bound.
  BoundFunction(const FunctionRow& row, std::shared_ptr<const BoundFile> file);

  const FunctionRow& row() const noexcept { return *row_; }
  const BoundFile& file() const noexcept { return *file_; }
  // The binding of the file, to hold it on its own.
  const std::shared_ptr<const BoundFile>& file_binding() const noexcept { return file_; }
  frame::EntryPoint entry() const noexcept { return entry_; }

  // Whether a call with `count` arguments may be made (argument_count_fault).
  bool takes(std::size_t count) const noexcept { return count >= row_->min_arguments && count <= row_->max_arguments; }

  // One evaluation: the entry point on the two date values and, when given,
  // the basis text (borrowed), else the two-argument call. A call the
  // function does not take (DATDIF with no basis) gives the missing value and
  // status, as the module gives them for an argument it cannot use.
  CallResult operator()(double date1, double date2, std::optional<std::string_view> basis) const noexcept {
    if (!takes(basis ? 3 : 2)) return CallResult::missing_result();
    return call(entry_, date1, date2, basis);
  }

 private:
  const FunctionRow* row_;
  std::shared_ptr<const BoundFile> file_;
  frame::EntryPoint entry_ = nullptr;
};

// The function of `row` from the file of that name in `directory`.
BoundFunction bind_function(const FunctionRow& row, const std::filesystem::path& directory);

// One function's call laid out once for a block of evaluations, as every host
// that evaluates many elements makes them: the count of arguments chosen once
// (three with a basis text, two without; a call the function does not take,
// DATDIF without a basis, gives the missing value and status throughout), the
// two dates set for each evaluation, and the basis text pointed at, borrowed,
// once for the block or before each evaluation where bases differ. Allocates
// nothing. Neither copied nor moved: its argument block points into it.
class BlockCall {
 public:
  BlockCall(const BoundFunction& function, bool with_basis) noexcept;
  // The same for an entry point of a module outside the table, whose counts
  // of arguments the caller has checked.
  BlockCall(frame::EntryPoint entry, bool with_basis) noexcept;
  BlockCall(const BlockCall&) = delete;
  BlockCall& operator=(const BlockCall&) = delete;

  // The basis text of the evaluations that follow (with_basis only); it must
  // outlive them.
  void set_basis(std::string_view basis) noexcept {
    call_.set_basis_bytes(reinterpret_cast<const unsigned char*>(basis.data()));
    call_.set_basis_length(static_cast<std::int32_t>(basis.size()));
  }
  // One evaluation of two date values, given as their bit patterns or as doubles.
  CallResult evaluate_bits(std::uint64_t date1, std::uint64_t date2) noexcept {
    if (!takes_) return CallResult::missing_result();
    call_.set_date_bits(0, date1);
    call_.set_date_bits(1, date2);
    return call_.invoke(entry_);
  }
  CallResult operator()(double date1, double date2) noexcept {
    return evaluate_bits(std::bit_cast<std::uint64_t>(date1), std::bit_cast<std::uint64_t>(date2));
  }

 private:
  Call call_;
  frame::EntryPoint entry_;
  bool takes_;
};

// Every function of the table, each bound from its file in one directory, in
// the table's order: what a host binds, indexed by row or name. Throws
// ModuleError naming the first file that is not its function's module.
class BoundFunctions {
 public:
  explicit BoundFunctions(const std::filesystem::path& directory);

  const std::filesystem::path& directory() const noexcept { return directory_; }
  // The function of a row of the table (YRDIF, DATDIF, or one of FUNCTIONS);
  // throws std::out_of_range for a row the table does not have.
  const BoundFunction& operator[](const FunctionRow& row) const;
  // The function of this name, in any case; nullptr for none.
  const BoundFunction* find(std::string_view name) const noexcept;
  std::span<const BoundFunction> all() const noexcept { return functions_; }

 private:
  std::filesystem::path directory_;
  std::vector<BoundFunction> functions_;
};

}  // namespace refhost
