/*
 * Sorts files into modules, other libraries and unusable files by their ELF bytes, and finds the
 * one to load for a path or a function name. check_module_file opens a path, checks its identity
 * and header, and leaves the export search to check_dynamic_symbols. The descriptor it opened
 * travels in the result, and open_module_file and open_module_for hand that same descriptor to
 * refhost::bind_open_file, so the file bound is the file checked. open_module_for builds an
 * ordered list of candidates, binds those that pass until one bears the wanted name, and otherwise
 * throws with the faults it gathered.
 */
#include "module_search.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "refhost/functions.h"

namespace fnhost {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The ELF machine of the libraries this program can load.
constexpr std::uint16_t OWN_MACHINE =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#else
    EM_NONE;  // not checked
#endif

// An open file read at offsets, every read checked against its size.
class FileReader {
 public:
  explicit FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // Whether `length` bytes from `offset` lie within the file.
  bool holds(std::uint64_t offset, std::uint64_t length) const noexcept {
    // Written as a subtraction so that nothing wraps. With size 100, offset 90 and length 2^64-1,
    // offset + length would wrap to 89 and pass, while 100 - 90 = 10 refuses it.
    return offset <= size_ && length <= size_ - offset;
  }
  bool read(std::uint64_t offset, void* into, std::uint64_t length) const {
    if (!holds(offset, length)) return false;
    auto* at = static_cast<char*>(into);
    while (length > 0) {
      // A read may give fewer bytes than asked for, so the loop goes on from where it stopped.
      // pread does not move the descriptor's own offset.
      const ssize_t got = ::pread(fd_, at, length, static_cast<off_t>(offset));
      // Zero means the file has become shorter than the size taken at opening; looping on it would
      // never end.
      if (got <= 0) return false;
      at += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  // Borrowed, not closed here: the FileDescriptor it came from must outlive the reader.
  int fd_;
  std::uint64_t size_;
};

// Looks through the dynamic symbol table for the two entries a module exports.
ModuleFileCheck check_dynamic_symbols(const FileReader& file) {
  const auto damaged = [] { return ModuleFileCheck{ModuleFileCheck::Kind::unusable, "a damaged ELF file", {}}; };
  Elf64_Ehdr header{};
  if (!file.read(0, &header, sizeof header)) return damaged();
  // The table is read straight into an array of Elf64_Shdr, so entries of another size could not
  // be indexed.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0) {
    return {ModuleFileCheck::Kind::not_module, "a shared library without a section table", {}};
  }
  // Each size the file declares is bounded by the file's before room is made for it.
  if (!file.holds(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) return damaged();
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return damaged();
  for (const Elf64_Shdr& symbols : sections) {
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // sh_link is the index of the string table that holds this table's names; it comes from the
    // file, so it is checked before it indexes sections.
    if (symbols.sh_entsize != sizeof(Elf64_Sym) || symbols.sh_link >= sections.size()) return damaged();
    const Elf64_Shdr& names = sections[symbols.sh_link];
    if (!file.holds(names.sh_offset, names.sh_size) || !file.holds(symbols.sh_offset, symbols.sh_size)) {
      return damaged();
    }
    // The extra zero byte ends the last name even when the file's table does not, so strcmp stays
    // within the buffer. The + 1 cannot wrap, as sh_size was found to lie within the file.
    std::vector<char> name_table(names.sh_size + 1, '\0');
    if (!file.read(names.sh_offset, name_table.data(), names.sh_size)) return damaged();
    const std::uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
    bool has_mcn_main = false;
    bool has_tkvercn1 = false;
    // Symbols are read 256 at a time, so memory does not grow with the table: 600 symbols take
    // reads of 256, 256 and 88.
    std::array<Elf64_Sym, 256> chunk;
    for (std::uint64_t first = 0; first < count; first += chunk.size()) {
      const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), count - first);
      if (!file.read(symbols.sh_offset + first * sizeof(Elf64_Sym), chunk.data(), n * sizeof(Elf64_Sym))) {
        return damaged();
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        const Elf64_Sym& symbol = chunk[i];
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        // An undefined symbol is one the library imports, and a local one cannot be looked up from
        // outside; neither counts as an export.
        if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
        // Keeps the name pointer inside the table; an offset equal to sh_size would already be
        // past its last byte.
        if (symbol.st_name >= names.sh_size) return damaged();
        const char* name = name_table.data() + symbol.st_name;
        has_mcn_main = has_mcn_main || std::strcmp(name, "mcn_main") == 0;
        has_tkvercn1 = has_tkvercn1 || std::strcmp(name, "tkvercn1") == 0;
      }
    }
    // The first dynamic symbol table decides; sections after it are not looked at.
    if (has_mcn_main && has_tkvercn1) return {ModuleFileCheck::Kind::module, "", {}};
    if (has_mcn_main) return {ModuleFileCheck::Kind::not_module, "exports mcn_main but not tkvercn1", {}};
    if (has_tkvercn1) return {ModuleFileCheck::Kind::not_module, "exports tkvercn1 but not mcn_main", {}};
    return {ModuleFileCheck::Kind::not_module, "exports neither mcn_main nor tkvercn1", {}};
  }
  return {ModuleFileCheck::Kind::not_module, "a shared library without a dynamic symbol table", {}};
}

// Why a file of this type is not read.
std::string not_regular(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, not a file";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and then keep its stale
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Goes from the cheapest test to the dearest and returns at the first that fails. On every return
// but that of a module the local descriptor closes the file.
ModuleFileCheck check_module_file(const std::filesystem::path& path) {
  using Kind = ModuleFileCheck::Kind;
  // What the name leads to is looked at before anything is opened: opening a
  // FIFO waits for a writer, and a device may do anything when opened.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return {Kind::unusable, refhost::file_fault(errno), {}};
  if (!S_ISREG(named.st_mode)) return {Kind::unusable, not_regular(named.st_mode), {}};
  // Without blocking all the same, should another file take the name meanwhile.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return {Kind::unusable, refhost::file_fault(errno), {}};
  // Type and size are taken again from the open descriptor, as the name may lead to another file
  // by now. This size bounds every later read.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {Kind::unusable, refhost::file_fault(errno), {}};
  if (!S_ISREG(status.st_mode)) return {Kind::unusable, not_regular(status.st_mode), {}};
  if (status.st_size == 0) return {Kind::unusable, "an empty file", {}};
  const FileReader reader(file.get(), static_cast<std::uint64_t>(status.st_size));
  unsigned char ident[EI_NIDENT];
  if (!reader.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return {Kind::unusable, "not an ELF file", {}};
  }
  Elf64_Ehdr header{};
  // Class and byte order are tested before the header is read as Elf64_Ehdr, since a 32-bit header
  // has another layout and a big-endian one would give swapped fields.
  const bool own_class = ident[EI_CLASS] == ELFCLASS64 && ident[EI_DATA] == ELFDATA2LSB;
  if (!own_class || !reader.read(0, &header, sizeof header) ||
      (OWN_MACHINE != EM_NONE && header.e_machine != OWN_MACHINE)) {
    return {Kind::unusable, "an ELF file for another kind of machine", {}};
  }
  // Position-independent executables also have type ET_DYN; they pass here and are judged by their
  // symbols.
  if (header.e_type != ET_DYN) return {Kind::unusable, "an ELF file that is not a shared library", {}};
  ModuleFileCheck check = check_dynamic_symbols(reader);
  // Ownership moves into the result for a module only, so check.file holds -1 for the other kinds.
  if (check.kind == Kind::module) check.file = std::move(file);
  return check;
}

std::shared_ptr<const refhost::BoundFile> open_module_file(const std::filesystem::path& path) {
  // Owns the descriptor until this function returns, which keeps it open throughout
  // bind_open_file.
  const ModuleFileCheck check = check_module_file(path);
  switch (check.kind) {
    case ModuleFileCheck::Kind::module:
      return refhost::bind_open_file(check.file.get(), path);
    case ModuleFileCheck::Kind::not_module:
      throw refhost::ModuleError(refhost::quoted_path(path) + " is not a module: " + check.reason);
    case ModuleFileCheck::Kind::unusable:
      break;
  }
  throw refhost::ModuleError("cannot load " + refhost::quoted_path(path) + ": " + check.reason);
}

std::filesystem::path module_directory(const std::optional<std::string>& option) {
  // An option that is given wins even when it is an empty text, unlike the environment variable,
  // which counts only when not empty.
  if (option) return *option;
  if (const char* from_environment = std::getenv("FNHOST_MODULE_DIR");
      from_environment != nullptr && *from_environment != '\0') {
    return from_environment;
  }
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) {
    throw refhost::ModuleError(
        "cannot tell where this program lies (/proc/self/exe: " + (error ? error.message() : std::string("empty")) +
        "), so not where its modules are: give --module-dir DIR or FNHOST_MODULE_DIR");
  }
  // lexically_normal folds ".." in the text alone, without following links: /opt/x/bin joined with
  // ../lib/pelo becomes /opt/x/lib/pelo.
  return (executable.parent_path() / FNHOST_MODULE_DIR_FROM_EXECUTABLE).lexically_normal();
}

std::shared_ptr<const refhost::BoundFile> open_module_for(const std::string& function,
                                                          const std::filesystem::path& directory) {
  std::error_code error;
  const auto status = std::filesystem::status(directory, error);
  // ENOENT and ENOTDIR are let through, so that the next test can report them as a directory that
  // does not exist.
  if (error && error.value() != ENOENT && error.value() != ENOTDIR) {
    // A loop of symbolic links, a directory that may not be searched, ...: said as such.
    throw refhost::ModuleError("module directory " + refhost::quoted_path(directory) + ": " +
                               refhost::file_fault(error.value()));
  }
  if (!std::filesystem::exists(status)) {
    throw refhost::ModuleError("module directory " + refhost::quoted_path(directory) + " does not exist");
  }
  if (!std::filesystem::is_directory(status)) {
    throw refhost::ModuleError("module directory " + refhost::quoted_path(directory) + " is not a directory");
  }
  // The known modules first, then any other .so file in name order.
  std::vector<std::filesystem::path> candidates;
  for (const refhost::FunctionRow& known : refhost::FUNCTIONS) {
    // symlink_status does not follow a link, so a known name that is a dangling link still becomes
    // a candidate and its fault is reported rather than passed over.
    if (std::filesystem::exists(std::filesystem::symlink_status(directory / known.file, error))) {
      candidates.push_back(directory / known.file);
    }
  }
  // Marks the border in candidates: indexes below it are known modules in table order, those from
  // it on are other files. The duplicate search, the sort and the fault rule below rely on it.
  const std::size_t known_count = candidates.size();
  std::filesystem::directory_iterator entries(directory, error);
  if (error) {
    throw refhost::ModuleError("cannot read the module directory " + refhost::quoted_path(directory) + ": " +
                               error.message());
  }
  for (const auto& entry : entries) {
    if (entry.path().extension() != ".so") continue;
    // Only the known part is searched, as that is where a directory entry can already be listed.
    // The iterators are taken anew each time because push_back may move the vector.
    if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(known_count), entry.path()) ==
        candidates.begin() + static_cast<std::ptrdiff_t>(known_count)) {
      candidates.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes the choice repeatable when several files provide
  // the function.
  std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(known_count), candidates.end());

  // Only a file whose dynamic symbols show both module entries is loaded, so
  // that no other library's code runs; the others' faults are kept to explain
  // a search that finds nothing.
  const std::string wanted = upper(function);
  std::vector<std::string> faults;
  for (const auto& candidate : candidates) {
    const ModuleFileCheck check = check_module_file(candidate);
    if (check.kind != ModuleFileCheck::Kind::module) {
      // Another library of the directory is no fault; a known module file that
      // is not a module is.
      const bool known = static_cast<std::size_t>(&candidate - candidates.data()) < known_count;
      // The index behind `known` comes from the candidate's address, so candidates must not change
      // during this loop.
      if (check.kind == ModuleFileCheck::Kind::unusable || known) {
        faults.push_back(refhost::path_text(candidate.filename()) + ": " + check.reason);
      }
      continue;
    }
    try {
      auto bound = refhost::bind_open_file(check.file.get(), candidate);
      // The module's name is compared as it stands with the upper-case wanted name. A module of
      // another function is no fault and leaves no trace in the message.
      if (bound->function().name != wanted) continue;
      // A function of the table is bound through its row; one outside the table is returned as
      // bound.
      if (const refhost::FunctionRow* row = refhost::find_function(wanted)) {
        return refhost::BoundFunction(*row, std::move(bound)).file_binding();
      }
      return bound;
    } catch (const refhost::ModuleError& fault) {
      // One module that fails to bind does not end the search; a later candidate may still provide
      // the function.
      faults.push_back(fault.what());
    }
  }
  std::string message = "no module in " + refhost::quoted_path(directory) + " provides the function " + wanted;
  constexpr std::size_t MAX_SHOWN = 3;
  // With five faults the message lists three, after "; " and then ", ", and ends in " and 2 more".
  for (std::size_t i = 0; i < faults.size() && i < MAX_SHOWN; ++i) message += (i == 0 ? "; " : ", ") + faults[i];
  if (faults.size() > MAX_SHOWN) message += " and " + std::to_string(faults.size() - MAX_SHOWN) + " more";
  throw refhost::ModuleError(message);
}

std::filesystem::path module_path(const std::string& name_or_path, const std::filesystem::path& directory) {
  // "datdif" becomes datdif.so in the directory, while "datdif.so" is a path relative to the
  // working directory. The size test keeps a bare ".so" a name.
  const bool is_path =
      name_or_path.find('/') != std::string::npos || (name_or_path.size() > 3 && name_or_path.ends_with(".so"));
  if (is_path) return name_or_path;
  return directory / (name_or_path + ".so");
}

}  // namespace fnhost
