// Descriptor shapes that the modules' own describe_function never asks for.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/bound_host.h"
#include "frame/module_definition.h"
#include "refhost/host.h"
#include "refhost/host_controls.h"
#include "test_module_definition.h"

namespace {

class BuildDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    // build_descriptor takes no host argument and allocates from the bound one, so binding has to
    // come before any test body.
    frame::bind_host(host.record());
    refhost::controls(host).watch();
  }
  refhost::Host host;
};

// A host that no HostControls watch, as every product's, allocates without
// logging: a watch started afterwards finds nothing from before it.
TEST(UnwatchedHost, AllocatesAndLogsNothing) {
  refhost::Host host;
  frame::bind_host(host.record());
  void* block = frame::build_descriptor(frame::DESCRIBE_ENTRY_POINTS, 0, nullptr, nullptr);
  ASSERT_NE(block, nullptr);
  refhost::Host::release(block);
  // No watch() call is needed here: asking for the log starts the watch, which is why the first
  // block is absent and the one built next is counted.
  EXPECT_TRUE(refhost::controls(host).allocations().empty());
  block = frame::build_descriptor(frame::DESCRIBE_ENTRY_POINTS, 0, nullptr, nullptr);
  EXPECT_EQ(refhost::controls(host).allocations().size(), 1u);
  refhost::Host::release(block);
}

TEST_F(BuildDescriptor, EntryListWithNoEntriesIsAllocatedButNotWritten) {
  void* block = frame::build_descriptor(frame::DESCRIBE_ENTRY_POINTS, 0, nullptr, nullptr);
  ASSERT_NE(block, nullptr);
  const auto allocations = refhost::controls(host).allocations();
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].size, 8);
  EXPECT_EQ(allocations[0].flags, 0x2006);
  // The host fills new blocks with a known byte. Finding all 8 still in place shows that not even
  // a zero count was written.
  const std::vector<unsigned char> expected(8, refhost::ALLOCATION_FILL);
  EXPECT_EQ(std::memcmp(block, expected.data(), 8), 0);
  refhost::Host::release(block);
}

TEST_F(BuildDescriptor, EntryListCopiesEveryEntryInOrder) {
  // The null in the middle must be copied like the others; it does not end the list, whose length
  // comes from the count alone.
  const frame::EntryPoint entries[3] = {&test_module::test_entry, nullptr, &test_module::test_entry};
  void* block = frame::build_descriptor(frame::DESCRIBE_ENTRY_POINTS, 3, nullptr, entries);
  ASSERT_NE(block, nullptr);
  // An 8-byte header precedes 8 bytes per entry, so three entries take 32 bytes and entry i starts
  // at 8 + 8 * i.
  EXPECT_EQ(refhost::controls(host).allocations().at(0).size, 8 + 8 * 3);
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < 3; ++i) {
    frame::EntryPoint stored = nullptr;
    std::memcpy(&stored, bytes + 8 + 8 * i, sizeof stored);
    EXPECT_EQ(stored, entries[i]) << "entry " << i;
  }
  refhost::Host::release(block);
}

TEST_F(BuildDescriptor, DefinitionStoresTheCountItIsGiven) {
  // The count of 5 is passed independently of the definition, so finding it in the first four
  // bytes shows it was stored as given.
  void* block = frame::build_descriptor(frame::DESCRIBE_DEFINITION, 5, &frame::function_definition, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(refhost::controls(host).allocations().at(0).size, 16);
  std::int32_t count = 0;
  std::memcpy(&count, block, sizeof count);
  EXPECT_EQ(count, 5);
  refhost::Host::release(block);
}

TEST_F(BuildDescriptor, OtherKindsAllocateNothing) {
  for (std::int32_t kind : {0, 3, -1, 1000}) {
    // The definition pointer is valid, so the null result is due to the kind alone.
    EXPECT_EQ(frame::build_descriptor(kind, 1, &frame::function_definition, nullptr), nullptr);
    EXPECT_EQ(frame::describe_function(kind), nullptr);
  }
  // An unknown kind is answered with null and nothing else. SetUp started the watch before these
  // calls, so an allocation or error report would have been logged.
  EXPECT_TRUE(refhost::controls(host).allocations().empty());
  EXPECT_TRUE(refhost::controls(host).error_reports().empty());
}

}  // namespace
