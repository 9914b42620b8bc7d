#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "frame/argument_block.h"
#include "refhost/call.h"
#include "refhost/host.h"
#include "refhost/module.h"

// The two function modules bound to one reference host, for the SQL engines
// that host them. Each engine asks for the process's binding and calls the
// entry points through it; no day count is computed here.
namespace pelosql {

// pelomane.so (YRDIF) and pelocrim.so (DATDIF) from one directory, bound to a
// host of their own. Construction throws refhost::ModuleError with a message
// that names the file when a module cannot be loaded or is not the expected one.
class BoundModules {
 public:
  explicit BoundModules(const std::filesystem::path& directory);
  BoundModules(const BoundModules&) = delete;
  BoundModules& operator=(const BoundModules&) = delete;

  const std::filesystem::path& directory() const noexcept { return directory_; }

  // Each call lays out the exact argument block and calls the entry point; the
  // basis text is borrowed, never copied. Safe from any thread.
  refhost::CallResult yrdif(double date1, double date2) const noexcept;
  refhost::CallResult yrdif(double date1, double date2, std::string_view basis) const noexcept;
  refhost::CallResult datdif(double date1, double date2, std::string_view basis) const noexcept;

 private:
  std::filesystem::path directory_;
  refhost::Host host_;  // declared before the modules: it outlives them
  refhost::Module yrdif_module_;
  refhost::Module datdif_module_;
  frame::EntryPoint yrdif_entry_ = nullptr;
  frame::EntryPoint datdif_entry_ = nullptr;
};

// The process's binding of the modules in `directory`, shared by every
// connection of the process and released with the last one.
//
// A module keeps the host it was bound to in one variable per loaded file, and
// the loader maps a file once per process however often it is opened: binding
// it again for a second connection would point the first connection's calls at
// the second connection's host, which dies with that connection. So the modules
// are bound once per process and shared. Throws refhost::ModuleError when they
// cannot be bound, or when they are bound from another directory already.
std::shared_ptr<const BoundModules> acquire(const std::filesystem::path& directory);

}  // namespace pelosql
