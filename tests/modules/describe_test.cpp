// describe_function of the built modules, as the host calls it: what it asks the
// host's allocator for, what it writes into the blocks, and how it fails.

#include <gtest/gtest.h>

#include <cstring>

#include "module_cases.h"
#include "refhost/host_controls.h"

namespace {

using module_cases::ModuleCase;

// Asks a bound module for its descriptor blocks by kind, 1 for the definition and 2 for the entry
// point, and checks them byte by byte against what the host's allocator logged and filled in. Each
// test starts with a fresh copy, host and module, already bound and with empty logs. A block that
// a test receives is its own to release.
class Describe : public ::testing::TestWithParam<ModuleCase> {
 protected:
  void SetUp() override {
    module.bind(host);
    // Drops whatever binding itself logged, so the exact counts in the tests cover their own calls
    // only.
    refhost::controls(host).clear_logs();
  }
  // The order of these members matters: the copy must exist before the module opens its path, and
  // destruction in reverse order takes the module away before its host and its file.
  test_support::FreshCopy copy{GetParam().path};
  refhost::Host host;
  refhost::Module module{copy.path()};
};

TEST_P(Describe, DefinitionDescriptorHoldsCountAndRecordAndNothingElse) {
  void* block = module.describe(1);
  ASSERT_NE(block, nullptr);
  const auto allocations = refhost::controls(host).allocations();
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].size, 16);
  EXPECT_EQ(allocations[0].flags, 0x2006);

  const auto* bytes = static_cast<const unsigned char*>(block);
  std::int32_t count = 0;
  std::memcpy(&count, bytes, 4);
  EXPECT_EQ(count, 1);
  // Bytes 4 to 7 lie between the 4-byte count and the pointer at offset 8. The host's fill pattern
  // still standing there proves that the module left them alone.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], refhost::ALLOCATION_FILL) << "byte " << i << " was written";
  const char* definition = nullptr;
  std::memcpy(&definition, bytes + 8, 8);
  // The block points at the module's own record, not at a duplicate of it.
  EXPECT_EQ(static_cast<const void*>(definition), module.function().definition);
  EXPECT_STREQ(definition, GetParam().function_name) << "the record starts with the name";
  refhost::Host::release(block);
  EXPECT_TRUE(refhost::controls(host).error_reports().empty());
}

TEST_P(Describe, EntryPointListHoldsTheEntryPointAndNothingElse) {
  void* block = module.describe(2);
  ASSERT_NE(block, nullptr);
  const auto allocations = refhost::controls(host).allocations();
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].size, 16);
  EXPECT_EQ(allocations[0].flags, 0x2006);

  const auto* bytes = static_cast<const unsigned char*>(block);
  // Unlike the definition block, this one has no count: all 8 bytes before the pointer keep the
  // fill.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], refhost::ALLOCATION_FILL) << "byte " << i << " was written";
  frame::EntryPoint entry = nullptr;
  std::memcpy(&entry, bytes + 8, 8);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(entry, module.entry_point());
  refhost::Host::release(block);
}

TEST_P(Describe, EveryCallBuildsANewBlockWithTheSameContents) {
  void* first = module.describe(2);
  void* second = module.describe(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both blocks are still held here; had the first been released, the allocator could hand out its
  // address again.
  EXPECT_NE(first, second);
  // Covers the unwritten bytes as well, which match because both blocks begin with the same fill.
  EXPECT_EQ(std::memcmp(first, second, 16), 0);
  EXPECT_EQ(refhost::controls(host).allocations().size(), 2u);
  refhost::Host::release(first);
  refhost::Host::release(second);
}

TEST_P(Describe, OtherKindsGiveNullWithoutAllocatingOrReporting) {
  for (std::int32_t kind : {0, 3, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(module.describe(kind), nullptr) << "kind " << kind;
  }
  EXPECT_TRUE(refhost::controls(host).allocations().empty());
  EXPECT_TRUE(refhost::controls(host).error_reports().empty());
}

TEST_P(Describe, FailedAllocationIsReportedOncePerCallAndTheModuleRecovers) {
  refhost::controls(host).set_allocation_failure(true);
  // Kind 1 comes twice, so a module that reported only its first failure of a kind would be
  // caught.
  for (std::int32_t kind : {1, 2, 1}) {
    const std::size_t reports_before = refhost::controls(host).error_reports().size();
    EXPECT_EQ(module.describe(kind), nullptr);
    const auto reports = refhost::controls(host).error_reports();
    ASSERT_EQ(reports.size(), reports_before + 1) << "kind " << kind;
    EXPECT_EQ(reports.back().code, 1016);
    EXPECT_EQ(reports.back().detail, 0);
  }
  EXPECT_EQ(refhost::controls(host).used_flag(39), 1);

  refhost::controls(host).set_allocation_failure(false);
  void* block = module.describe(2);
  ASSERT_NE(block, nullptr);
  refhost::Host::release(block);
  // Still the three reports of the failed calls: the successful one added none.
  EXPECT_EQ(refhost::controls(host).error_reports().size(), 3u);
  // And the function still evaluates.
  const auto result = refhost::Call(0.0, 366.0, "ACT/365").invoke(module.entry_point());
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(BothModules, Describe, ::testing::ValuesIn(module_cases::MODULES), module_cases::case_name);

}  // namespace
