#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "refhost/registry.h"

// Where fnhost finds the modules, and the module that provides a function.
namespace fnhost {

// The module directory, the first of: the --module-dir option when given;
// $FNHOST_MODULE_DIR when set and not empty; the directory at the path from
// the installed bin directory to the installed <libdir>/pelo, taken from this
// executable's directory (<prefix>/bin/../<libdir>/pelo; in the build tree a
// link to the build's modules), whether or not it exists. Throws
// refhost::ModuleError when the executable cannot be found.
std::filesystem::path module_directory(const std::optional<std::string>& option);

// A file descriptor, closed by its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// What a file is, found from its ELF headers and dynamic symbol table alone:
// the file is read, never loaded, so none of its code runs. Only a regular
// file is opened, without blocking: a FIFO, a device or a socket is refused by
// its type before any open. Every size the file declares is bounded by the
// file's own before anything is allocated for it.
struct ModuleFileCheck {
  enum class Kind {
    module,      // a shared library of this machine exporting mcn_main and tkvercn1
    not_module,  // a shared library of this machine that does not
    unusable,    // cannot be read, not a regular file, empty, no ELF file (a text, a linker script), damaged, or
                 // for another machine
  };
  Kind kind;
  std::string reason;   // why it is not a module, or what is wrong with it
  FileDescriptor file;  // a module: the file checked, still open, the one to load (refhost::bind_open_file)
};
ModuleFileCheck check_module_file(const std::filesystem::path& path);

// The process's binding (refhost::bind_open_file) of the module file at
// `path`, loaded only when check_module_file finds it a module, and loaded
// from the file it checked. Throws
// refhost::ModuleError naming the file and why it is none ("is not a module:
// exports neither ...", "cannot load ...: not an ELF file").
std::shared_ptr<const refhost::BoundFile> open_module_file(const std::filesystem::path& path);

// The process's binding (refhost::bind_file) of the module of `directory` that
// provides `function` (compared without regard to case): the files of the
// host layer's table of functions first, then the other .so files in name
// order. A file is loaded only when check_module_file finds it a module (the
// file it checked, not whatever bears the name by then), and a
// module providing a function of the table must take exactly the table's
// argument counts. Throws refhost::ModuleError when none provides the
// function, naming the files that could not be read or loaded and why: every
// unusable candidate and every known module file that is no module (another
// shared library of the directory is passed over in silence).
std::shared_ptr<const refhost::BoundFile> open_module_for(const std::string& function,
                                                          const std::filesystem::path& directory);

// A module given on a command line: a path (it holds a '/' or ends in ".so"), or
// a module name looked up as NAME.so in `directory`.
std::filesystem::path module_path(const std::string& name_or_path, const std::filesystem::path& directory);

}  // namespace fnhost
