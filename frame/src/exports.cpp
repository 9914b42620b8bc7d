#include <cstdint>
#include <cstring>

#include "frame/bound_host.h"
#include "frame/export.h"
#include "frame/module_definition.h"

// Optimising builds of a module fortify their library calls.
#if defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)
#error "modules are built with _FORTIFY_SOURCE"
#endif

// The binding call: keeps the host's record and hands back the module's image
// information record. The record is not checked; the second argument is unused.
FRAME_EXPORT const frame::ImageInformationRecord* mcn_main(const frame::HostRecord* host, std::uint64_t /*unused*/) {
  frame::bind_host(host);
  return &frame::image_information_record;
}

// Copies the version-control record into the caller's buffer of at least 208
// bytes. Needs no binding.
FRAME_EXPORT std::int64_t tkvercn1(void* buffer) {
  std::memcpy(buffer, &frame::version_control_record, frame::VERSION_RECORD_SIZE);
  return 0;
}
