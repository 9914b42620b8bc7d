#pragma once

#include <cstdint>

namespace frame {

// Reasons the loader gives the load-time entry routine.
inline constexpr std::uint32_t LOAD_PROCESS_DETACH = 0;
inline constexpr std::uint32_t LOAD_PROCESS_ATTACH = 1;
inline constexpr std::uint32_t LOAD_THREAD_ATTACH = 2;
inline constexpr std::uint32_t LOAD_THREAD_DETACH = 3;

// The load-time entry routine: does nothing and reports success (1) for every
// reason. The ELF loader has no such entry with reasons; the module's
// constructor and destructor call it for process attach and detach.
int module_load_entry(void* module_handle, std::uint32_t reason, void* reserved) noexcept;

}  // namespace frame
