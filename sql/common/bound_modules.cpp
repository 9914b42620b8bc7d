/*
 * Binds the YRDIF and DATDIF modules to one host and keeps their entry points, so that a later
 * call only lays out its arguments and jumps. The constructor checks both modules before the
 * object exists. acquire hands every caller the one live binding, and its lock covers the whole
 * construction, so two threads cannot bind at once.
 */
#include "bound_modules.h"

#include <mutex>
#include <string>

namespace pelosql {
namespace {

// Binds one module file and checks that it provides `name` and can be called
// with `arguments` arguments.
frame::EntryPoint bind_function(refhost::Module& module, refhost::Host& host, std::string_view name, int least,
                                int most) {
  module.bind(host);
  const refhost::FunctionInfo& function = module.function();
  if (function.name != name) {
    throw refhost::ModuleError("'" + module.path().string() + "' provides " + function.name + ", not " +
                               std::string(name));
  }
  // The module's range must cover least to most: for YRDIF, 2 to 3, a module taking 2 to 4 passes
  // and one taking exactly 3 fails.
  if (function.min_arguments > least || function.max_arguments < most) {
    throw refhost::ModuleError("'" + module.path().string() + "' does not take the arguments " + std::string(name) +
                               " is called with here");
  }
  return function.entry;
}

}  // namespace

BoundModules::BoundModules(const std::filesystem::path& directory)
    : directory_(directory), yrdif_module_(directory / "pelomane.so"), datdif_module_(directory / "pelocrim.so") {
  yrdif_entry_ = bind_function(yrdif_module_, host_, "YRDIF", 2, 3);
  datdif_entry_ = bind_function(datdif_module_, host_, "DATDIF", 3, 3);
}

refhost::CallResult BoundModules::yrdif(double date1, double date2) const noexcept {
  const refhost::Call call(date1, date2);
  return call.invoke(yrdif_entry_);
}

refhost::CallResult BoundModules::yrdif(double date1, double date2, std::string_view basis) const noexcept {
  const refhost::Call call(date1, date2, basis, refhost::Call::borrow_text);
  return call.invoke(yrdif_entry_);
}

refhost::CallResult BoundModules::datdif(double date1, double date2, std::string_view basis) const noexcept {
  const refhost::Call call(date1, date2, basis, refhost::Call::borrow_text);
  return call.invoke(datdif_entry_);
}

std::shared_ptr<const BoundModules> acquire(const std::filesystem::path& directory) {
  static std::mutex mutex;
  // Weak, so that this variable does not keep the modules alive: once the last holder lets go,
  // lock() gives null and the next call binds afresh, from whichever directory it names.
  static std::weak_ptr<const BoundModules> current;
  const std::lock_guard lock(mutex);
  if (auto bound = current.lock()) {
    if (bound->directory() == directory) return bound;
    throw refhost::ModuleError("the modules are bound from '" + bound->directory().string() +
                               "' in this process already, not from '" + directory.string() + "'");
  }
  auto bound = std::make_shared<const BoundModules>(directory);
  // Reached only when construction succeeded; after a throw nothing is recorded and the next call
  // tries again.
  current = bound;
  return bound;
}

}  // namespace pelosql
