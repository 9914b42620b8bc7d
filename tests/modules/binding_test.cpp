// Binding the built modules through mcn_main, and what a rebinding changes.

#include <gtest/gtest.h>

#include "module_cases.h"
#include "refhost/host_controls.h"

namespace {

using module_cases::ModuleCase;

// Binds a fresh copy of each module to one or two hosts by handing mcn_main a host record, then
// reads the hosts' used flags and allocation logs to see which host a call reached. Flags and logs
// are cleared between steps, so that a mark can only come from the step just made.
class Binding : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(Binding, McnMainGivesTheSameRecordWhateverItsSecondArgument) {
  test_support::FreshCopy copy(GetParam().path);
  refhost::Module module(copy.path());
  refhost::Host host;
  const auto* first = module.mcn_main()(host.record(), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(module.mcn_main()(host.record(), 0xFFFFFFFFFFFFFFFFULL), first);
  EXPECT_EQ(module.mcn_main()(host.record(), 12345), first);
}

TEST_P(Binding, RebindingMovesEveryLaterCallToTheNewHost) {
  test_support::FreshCopy copy(GetParam().path);
  refhost::Module module(copy.path());
  refhost::Host first;
  refhost::Host second;
  module.bind(first);
  refhost::controls(first).set_used_flags(0);
  refhost::controls(second).set_used_flags(0);
  // The lowercase basis gives the module letters to fold; flag 0 then tells whether the host's
  // service did it.
  const refhost::Call call(0.0, 400.0, "act/360");

  EXPECT_EQ(call.invoke(module.entry_point()).status, 0);
  EXPECT_EQ(refhost::controls(first).used_flag(164), 1);
  EXPECT_EQ(refhost::controls(first).used_flag(0), 0) << "the table folds unless the host asks for its service";

  // With the first host wiped, a flag found set on it below would mean that the call still went to
  // the old host.
  refhost::controls(first).set_used_flags(0);
  module.mcn_main()(second.record(), 0);
  // Set only after the rebinding, the mode still has to govern the next call.
  refhost::controls(second).set_fold_mode(refhost::FoldMode::service);
  EXPECT_EQ(call.invoke(module.entry_point()).status, 0);
  EXPECT_EQ(refhost::controls(second).used_flag(164), 1);
  EXPECT_EQ(refhost::controls(second).used_flag(0), 1);
  EXPECT_EQ(refhost::controls(first).used_flag(164), 0);
  EXPECT_EQ(refhost::controls(first).used_flag(0), 0);

  // describe_function allocates from the new host too.
  refhost::controls(first).clear_logs();
  refhost::controls(second).clear_logs();
  void* block = module.module_record().describe(1);
  ASSERT_NE(block, nullptr);
  refhost::Host::release(block);
  // Release takes no host, so the logs alone show whose allocator gave the block.
  EXPECT_TRUE(refhost::controls(first).allocations().empty());
  EXPECT_EQ(refhost::controls(second).allocations().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothModules, Binding, ::testing::ValuesIn(module_cases::MODULES), module_cases::case_name);

}  // namespace
