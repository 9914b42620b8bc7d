#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/argument_block.h"
#include "frame/header_records.h"
#include "frame/host_record.h"
#include "refhost/host.h"

namespace refhost {

// A file that cannot be loaded or is not a module of this kind.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How every message of the host layer and of its hosts names a file: 'path',
// its bytes as path_text shows them.
std::string quoted_path(const std::filesystem::path& path);

// A path's bytes for a one-line message: control bytes (below 0x20, and DEL)
// written as \xNN, a backslash and a quote escaped with a backslash, so that a
// crafted file name can neither break the line nor drive a terminal; other
// bytes (UTF-8 names among them) as they are.
std::string path_text(const std::filesystem::path& path);

// Why a file could not be opened or found, from the error number: "no such
// file" for ENOENT, a loop of symbolic links for ELOOP, else the system's words.
std::string file_fault(int error_number);

using McnMain = const frame::ImageInformationRecord* (*)(const frame::HostRecord* host, std::uint64_t unused);
using Tkvercn1 = std::int64_t (*)(void* buffer);

// What describe_function told about the module's function.
struct FunctionInfo {
  std::string name;
  std::uint16_t min_arguments = 0;
  std::uint16_t max_arguments = 0;
  const frame::FunctionDefinitionRecord* definition = nullptr;
  frame::EntryPoint entry = nullptr;
};

// One loaded module file, bound to a host as the real host binds it: load,
// mcn_main, walk and check the records, then describe_function for the
// definition and the entry point. The descriptors are the host's: they are
// read and freed here.
class Module {
 public:
  // Loads the file (RTLD_NOW | RTLD_LOCAL) and finds both exports.
  explicit Module(const std::filesystem::path& path);
  // The same, the file named `path` in messages and path(), loaded from
  // `load_from` (the file already opened and checked, as /proc/self/fd/N).
  Module(const std::filesystem::path& path, const std::filesystem::path& load_from);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // Binds to `host` and learns the function. Throws ModuleError when the records
  // are not those of a module of this kind.
  void bind(Host& host);

  const std::filesystem::path& path() const noexcept { return path_; }
  McnMain mcn_main() const noexcept { return mcn_main_; }
  Tkvercn1 tkvercn1() const noexcept { return tkvercn1_; }

  // Valid after bind().
  const frame::ImageInformationRecord& image() const;
  const frame::ModuleRecord& module_record() const;
  const FunctionInfo& function() const;
  frame::EntryPoint entry_point() const { return function().entry; }

  // Calls describe_function with the host active, as the binding does. The block,
  // if any, belongs to the caller, who frees it with Host::release.
  void* describe(std::int32_t kind) const;

  // The version-control record as tkvercn1 copies it.
  std::array<unsigned char, frame::VERSION_RECORD_SIZE> version_record() const;

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
  McnMain mcn_main_ = nullptr;
  Tkvercn1 tkvercn1_ = nullptr;
  Host* host_ = nullptr;
  const frame::ImageInformationRecord* image_ = nullptr;
  const frame::ModuleRecord* module_record_ = nullptr;
  FunctionInfo function_;
};

}  // namespace refhost
