/*
 * Calls the load-time entry routine once on load and once on unload, ignoring its result, so
 * neither can fail here.
 */
#include "frame/platform_hooks.h"

namespace frame {

int module_load_entry(void* /*module_handle*/, std::uint32_t /*reason*/, void* /*reserved*/) noexcept { return 1; }

namespace {

[[gnu::constructor]] void on_load() { module_load_entry(nullptr, LOAD_PROCESS_ATTACH, nullptr); }
[[gnu::destructor]] void on_unload() { module_load_entry(nullptr, LOAD_PROCESS_DETACH, nullptr); }

}  // namespace
}  // namespace frame
