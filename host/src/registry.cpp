#include "refhost/registry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace refhost {
namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

struct Registry {
  std::mutex mutex;
  std::map<FileIdentity, std::weak_ptr<const BoundFile>> files;
  // The descriptors files opened by bind_open_file are loaded through, one per
  // file, never closed: the loader knows a file by the name it was loaded
  // under (/proc/self/fd/N), and a number closed and given to another file
  // would then name the first.
  std::map<FileIdentity, int> load_descriptors;
};

// Never destroyed: users in other libraries may let go of their bindings while
// the process exits, after this library's static objects would be gone.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

BoundFile::BoundFile(const std::filesystem::path& path) : module_(path) { module_.bind(host_); }

BoundFile::BoundFile(const std::filesystem::path& path, const std::filesystem::path& load_from)
    : module_(path, load_from) {
  module_.bind(host_);
}

namespace {

// The binding of the file of `identity`, loaded from `load_from()` when none is held.
template <typename LoadFrom>
std::shared_ptr<const BoundFile> bind_identity(const FileIdentity& identity, const std::filesystem::path& path,
                                               Registry& files, LoadFrom load_from) {
  std::weak_ptr<const BoundFile>& entry = files.files[identity];
  if (auto bound = entry.lock()) return bound;
  // A binding whose last user is letting go right now may still be in its
  // destructor: the new one loads the file again (the loader counts the
  // opens) and binds it to a new host before anyone calls through it, and the
  // old host is no longer reached by the module.
  auto bound = std::make_shared<const BoundFile>(path, load_from());
  entry = bound;
  return bound;
}

}  // namespace

std::shared_ptr<const BoundFile> bind_file(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw ModuleError("cannot load " + quoted_path(path) + ": " + file_fault(errno));
  }
  Registry& files = registry();
  const std::lock_guard lock(files.mutex);
  return bind_identity({status.st_dev, status.st_ino}, path, files, [&] { return path; });
}

std::shared_ptr<const BoundFile> bind_open_file(int fd, const std::filesystem::path& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw ModuleError("cannot load " + quoted_path(path) + ": " + file_fault(errno));
  if (!S_ISREG(status.st_mode)) throw ModuleError("cannot load " + quoted_path(path) + ": not a regular file");
  const FileIdentity identity{status.st_dev, status.st_ino};
  Registry& files = registry();
  const std::lock_guard lock(files.mutex);
  return bind_identity(identity, path, files, [&] {
    auto kept = files.load_descriptors.find(identity);
    if (kept == files.load_descriptors.end()) {
      const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (own < 0) throw ModuleError("cannot load " + quoted_path(path) + ": " + file_fault(errno));
      kept = files.load_descriptors.emplace(identity, own).first;
    }
    return std::filesystem::path("/proc/self/fd") / std::to_string(kept->second);
  });
}

}  // namespace refhost
