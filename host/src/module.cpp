/*
 * Loads a shared library, checks that it is a module and reads out the one function it provides.
 * The constructor opens the file and finds its two exports; bind must follow, as it calls mcn_main
 * with the host's record, checks the records that come back and asks the describe routine for the
 * definition and the entry point. Before that, the accessors for these results throw. Each failure
 * found here is a ModuleError that names the path.
 */
#include "refhost/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace refhost {
namespace {

// A text field of fixed width: the text up to its first zero byte.
std::string field_text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// The marker must be followed by zeros up to the end of the field, so a longer text that merely
// begins with it is refused.
bool is_marker(const char (&marker)[24]) {
  const std::size_t length = sizeof frame::IMAGE_MARKER - 1;
  if (std::memcmp(marker, frame::IMAGE_MARKER, length) != 0) return false;
  return std::all_of(marker + length, marker + sizeof marker, [](char c) { return c == '\0'; });
}

}  // namespace

// Escapes quotes, backslashes and control bytes, so the path stays on one line and cannot end its
// own quotes: a line feed becomes \x0A. Bytes from 0x80 on pass unchanged, which keeps UTF-8 names
// readable.
std::string path_text(const std::filesystem::path& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : path.native()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += HEX[byte >> 4];
      text += HEX[byte & 0x0F];
    } else {
      text += c;
    }
  }
  return text;
}

std::string quoted_path(const std::filesystem::path& path) { return "'" + path_text(path) + "'"; }

std::string file_fault(int error_number) {
  if (error_number == ENOENT) return "no such file";
  if (error_number == ELOOP) return "a loop of symbolic links (or more of them in a row than the system follows)";
  return std::strerror(error_number);
}

Module::Module(const std::filesystem::path& path) : Module(path, path) {}

// Messages use path, while load_from is the file that is opened; the two differ when a module is
// loaded from another place than the one it is known by.
Module::Module(const std::filesystem::path& path, const std::filesystem::path& load_from) : path_(path) {
  struct stat status {};
  if (::stat(load_from.c_str(), &status) != 0) {
    throw ModuleError("cannot load " + quoted_path(path) + ": " + file_fault(errno));
  }
  // stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe
  // is refused before the loader opens it.
  if (!S_ISREG(status.st_mode)) throw ModuleError("cannot load " + quoted_path(path) + ": not a regular file");
  // RTLD_NOW makes an unresolved symbol fail here and not in a later call. RTLD_LOCAL keeps the
  // exports out of the search for other libraries' symbols, which matters because every module
  // exports the same two names.
  handle_ = dlopen(load_from.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The loader's words name the file it was given: the file's own name instead.
    const char* given = dlerror();
    // Copied at once, as the loader may reuse its message buffer on a later call.
    std::string reason = given != nullptr ? given : "unknown error";
    if (const std::string prefix = load_from.string() + ": "; reason.starts_with(prefix)) {
      reason.erase(0, prefix.size());
    }
    throw ModuleError("cannot load " + quoted_path(path) + ": " + reason);
  }
  mcn_main_ = reinterpret_cast<McnMain>(dlsym(handle_, "mcn_main"));
  tkvercn1_ = reinterpret_cast<Tkvercn1>(dlsym(handle_, "tkvercn1"));
  if (mcn_main_ == nullptr || tkvercn1_ == nullptr) {
    // The destructor does not run for a constructor that throws, so the handle is closed by hand.
    dlclose(handle_);
    throw ModuleError(quoted_path(path) + " is not a module: it does not export " +
                      (mcn_main_ == nullptr ? "mcn_main" : "tkvercn1"));
  }
}

Module::~Module() {
  // This may unload the library, so the entry and the definition taken from function() must not be
  // used after the module is gone.
  if (handle_ != nullptr) dlclose(handle_);
}

// Keeps a pointer to the host, which must outlive later calls of describe.
void Module::bind(Host& host) {
  const std::string name = quoted_path(path_);
  const frame::ImageInformationRecord* image = mcn_main_(host.record(), 0);
  if (image == nullptr) throw ModuleError(name + " is not a module: mcn_main returned no record");
  if (!is_marker(image->marker)) throw ModuleError(name + " is not a module: its image record has the wrong marker");
  if (image->modules == nullptr || image->modules[0] == nullptr) {
    throw ModuleError(name + " is not a module: its module list is empty");
  }
  // The list ends with a null pointer, so a second entry that is not null means a second module.
  if (image->modules[1] != nullptr) throw ModuleError(name + " holds more than one module record");
  const frame::ModuleRecord* record = image->modules[0];
  if (record->describe == nullptr)
    throw ModuleError(name + " is not a module: its module record has no describe routine");
  // Set before the definition is asked for, because describe refuses to run while the host or the
  // module record is null.
  host_ = &host;
  image_ = image;
  module_record_ = record;

  void* definition_block = describe(frame::DESCRIBE_DEFINITION);
  if (definition_block == nullptr) throw ModuleError(name + ": describe_function gave no function definition");
  std::int32_t count = 0;
  const frame::FunctionDefinitionRecord* definition = nullptr;
  // Copied bytewise, since the offsets in the block need not be aligned for the types read.
  std::memcpy(&count, static_cast<unsigned char*>(definition_block) + frame::DEFINITION_COUNT_OFFSET, sizeof count);
  std::memcpy(&definition, static_cast<unsigned char*>(definition_block) + frame::DEFINITION_POINTER_OFFSET,
              sizeof definition);
  // Released before the test below, so a throw does not leak the block. The definition is read
  // later on, so it must lie outside the block.
  Host::release(definition_block);
  if (count != 1 || definition == nullptr) {
    throw ModuleError(name + ": describe_function gave " + std::to_string(count) + " function definitions, not 1");
  }

  void* entry_block = describe(frame::DESCRIBE_ENTRY_POINTS);
  if (entry_block == nullptr) throw ModuleError(name + ": describe_function gave no entry points");
  frame::EntryPoint entry = nullptr;
  // Takes the first entry point after the list's header, which belongs to the single definition
  // accepted above.
  std::memcpy(&entry, static_cast<unsigned char*>(entry_block) + frame::ENTRY_POINT_LIST_HEADER, sizeof entry);
  Host::release(entry_block);
  if (entry == nullptr) throw ModuleError(name + ": describe_function gave a null entry point");

  // A name that fills its field has no closing zero, so the field's width bounds the read.
  function_.name = field_text(definition->function_name, sizeof definition->function_name);
  function_.min_arguments = definition->min_arguments;
  function_.max_arguments = definition->max_arguments;
  function_.definition = definition;
  function_.entry = entry;
  // Callers can count on a name that is not empty and on min_arguments <= max_arguments <=
  // MAX_ARGUMENTS.
  if (function_.name.empty() || function_.min_arguments > function_.max_arguments ||
      function_.max_arguments > frame::MAX_ARGUMENTS) {
    throw ModuleError(name + ": its function definition is not one this host can call");
  }
}

const frame::ImageInformationRecord& Module::image() const {
  if (image_ == nullptr) throw ModuleError(quoted_path(path_) + " is not bound");
  return *image_;
}

const frame::ModuleRecord& Module::module_record() const {
  if (module_record_ == nullptr) throw ModuleError(quoted_path(path_) + " is not bound");
  return *module_record_;
}

const FunctionInfo& Module::function() const {
  // The entry serves as the sign of a bound function because bind sets it last among the members
  // of function_.
  if (function_.entry == nullptr) throw ModuleError(quoted_path(path_) + " is not bound");
  return function_;
}

// The host is active only during the call, so errors the module reports meanwhile reach it, and
// the previous host is restored even on a throw. The caller owns the returned block and gives it
// to Host::release.
void* Module::describe(std::int32_t kind) const {
  if (module_record_ == nullptr || host_ == nullptr) throw ModuleError(quoted_path(path_) + " is not bound");
  const Host::Activation active(*host_);
  return module_record_->describe(kind);
}

// Needs no bind. The array starts as zeros, so bytes the module leaves unwritten read as zero; the
// routine gets no size and must keep to VERSION_RECORD_SIZE bytes.
std::array<unsigned char, frame::VERSION_RECORD_SIZE> Module::version_record() const {
  std::array<unsigned char, frame::VERSION_RECORD_SIZE> copy{};
  tkvercn1_(copy.data());
  return copy;
}

}  // namespace refhost
