#pragma once

#include <filesystem>
#include <memory>

#include "refhost/host.h"
#include "refhost/module.h"

// The process's bindings of module files. A module keeps the host record it
// was bound to in one variable per loaded file, and the loader maps a file once
// per process however often and under whatever name it is opened: two bindings
// of one file would point every earlier user's calls at the latest host, and
// the earlier host could die under them. So each file is bound once per
// process, to a host of its own, and shared by every user in the process, of
// whatever kind (fnhost, the Python package, the SQL engines' connections),
// whichever binds it first and whichever lets it go last.
namespace refhost {

// One module file loaded and bound to its own reference host. The host is
// declared first, so that it outlives the module's binding.
class BoundFile {
 public:
  explicit BoundFile(const std::filesystem::path& path);
  // The file named `path`, loaded from `load_from` (Module's two paths).
  BoundFile(const std::filesystem::path& path, const std::filesystem::path& load_from);
  BoundFile(const BoundFile&) = delete;
  BoundFile& operator=(const BoundFile&) = delete;

  const std::filesystem::path& path() const noexcept { return module_.path(); }
  const Module& module() const noexcept { return module_; }
  const FunctionInfo& function() const { return module_.function(); }
  // The host the file is bound to. Every user of the file in this process
  // shares it: only a user that has the file to itself (a test's private
  // copy) may change its services or settings.
  Host& host() const noexcept { return host_; }

 private:
  mutable Host host_;
  Module module_;
};

// The process's binding of the module file at `path`: the one already made for
// the same file (same device and inode, under any name) while any user still
// holds it, else a new one. Safe from any thread. Throws ModuleError when the
// file cannot be loaded or is not a module.
std::shared_ptr<const BoundFile> bind_file(const std::filesystem::path& path);

// The same for a file already open as `fd` (which stays the caller's), named
// `path` in messages: the file behind the descriptor is the one bound, whatever
// `path` names by then, so that a file checked before loading cannot be swapped
// for another between the check and the load. It is loaded through
// /proc/self/fd, from a descriptor of its own that the process keeps open, so
// that the name the loader knows it by is never another file's.
std::shared_ptr<const BoundFile> bind_open_file(int fd, const std::filesystem::path& path);

}  // namespace refhost
