#pragma once

#include <filesystem>

namespace refhost {

// The directory of the shared library (or program) that holds `address`: how
// a host loaded by an engine finds the module files installed beside it.
// `address` is that of something of the caller's own, so the answer names the
// caller's file. Throws ModuleError when the loader cannot tell.
std::filesystem::path directory_of(const void* address);

}  // namespace refhost
