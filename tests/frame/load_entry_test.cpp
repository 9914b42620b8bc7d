/*
 * Calls the module's load-time entry directly, with the four named reasons and the all-ones value,
 * and expects 1 each time.
 */
#include <gtest/gtest.h>

#include "frame/platform_hooks.h"

namespace {

TEST(LoadEntry, ReportsSuccessForEveryReason) {
  for (std::uint32_t reason : {frame::LOAD_PROCESS_DETACH, frame::LOAD_PROCESS_ATTACH, frame::LOAD_THREAD_ATTACH,
                               frame::LOAD_THREAD_DETACH, 0xFFFFFFFFu}) {
    int handle = 0;
    EXPECT_EQ(frame::module_load_entry(&handle, reason, nullptr), 1) << "reason " << reason;
  }
}

}  // namespace
