#include "host_bridge.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bound_modules.h"

namespace {

// The backend's binding; a backend is one thread.
std::shared_ptr<const pelosql::BoundModules> bound;
std::string bound_directory;

void write_message(char* message, std::size_t size, const char* text) {
  if (size > 0) std::snprintf(message, size, "%s", text);
}

std::filesystem::path this_file() {
  static const char here = 0;
  Dl_info info{};
  if (dladdr(&here, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    throw refhost::ModuleError("cannot tell where the extension was loaded from");
  }
  return std::filesystem::absolute(info.dli_fname);
}

int result_of(const refhost::CallResult& call, double* result) {
  if (call.missing()) return 0;
  *result = call.value();
  return 1;
}

}  // namespace

extern "C" int pelo_bind(const char* directory, const char* relative, char* message, std::size_t size) noexcept {
  try {
    const std::filesystem::path from = *directory != '\0' ? std::filesystem::path(directory)
                                                          : (this_file().parent_path() / relative).lexically_normal();
    if (bound && from == bound->directory()) return 0;
    bound.reset();
    bound_directory.clear();
    bound = pelosql::acquire(from);
    bound_directory = from.string();
    return 0;
  } catch (const std::exception& error) {
    write_message(message, size, error.what());
  } catch (...) {
    write_message(message, size, "unknown failure");
  }
  return -1;
}

extern "C" const char* pelo_bound_directory(void) noexcept { return bound_directory.c_str(); }

extern "C" int pelo_yrdif(double date1, double date2, double* result) noexcept {
  return result_of(bound->yrdif(date1, date2), result);
}

extern "C" int pelo_yrdif_basis(double date1, double date2, const char* basis, int length, double* result) noexcept {
  return result_of(bound->yrdif(date1, date2, std::string_view(basis, static_cast<std::size_t>(length))), result);
}

extern "C" int pelo_datdif(double date1, double date2, const char* basis, int length, double* result) noexcept {
  return result_of(bound->datdif(date1, date2, std::string_view(basis, static_cast<std::size_t>(length))), result);
}
