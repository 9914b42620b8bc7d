/*
 * Holds the host record pointer, which is null until mcn_main binds one.
 */
#include "frame/bound_host.h"

namespace frame {

std::atomic<const HostRecord*> bound_host_pointer{nullptr};

}  // namespace frame
