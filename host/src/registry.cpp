#include "refhost/registry.h"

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
};

// Never destroyed: users in other libraries may let go of their bindings while
// the process exits, after this library's static objects would be gone.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

BoundFile::BoundFile(const std::filesystem::path& path) : module_(path) { module_.bind(host_); }

std::shared_ptr<const BoundFile> bind_file(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw ModuleError("cannot load " + quoted_path(path) + ": " + file_fault(errno));
  }
  const FileIdentity identity{status.st_dev, status.st_ino};
  Registry& files = registry();
  const std::lock_guard lock(files.mutex);
  std::weak_ptr<const BoundFile>& entry = files.files[identity];
  if (auto bound = entry.lock()) return bound;
  // A binding whose last user is letting go right now may still be in its
  // destructor: the new one loads the file again (the loader counts the
  // opens) and binds it to a new host before anyone calls through it, and the
  // old host is no longer reached by the module.
  auto bound = std::make_shared<const BoundFile>(path);
  entry = bound;
  return bound;
}

}  // namespace refhost
