// The used-flag byte of each service group, through the built modules: every
// service call finds its group's byte at 1 when it is entered, whatever the
// host left there before (cleared, or some other value), and the module
// touches no other group's byte.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module_cases.h"
#include "refhost/host_controls.h"

namespace {

using module_cases::ModuleCase;

// The host whose flags the watching services read and reset; one test at a time.
refhost::Host* watched = nullptr;
// What the host writes into a group's byte after each service call: the next
// call of any service of that group must set it to 1 again.
unsigned char reset_value = 0;

struct Entered {
  int group;
  unsigned char flag;  // the group's byte as the service found it
};
std::vector<Entered> entered;

void enter(int group) {
  entered.push_back({group, refhost::controls(*watched).used_flag(group)});
  refhost::controls(*watched).set_used_flag(group, reset_value);
}

double watching_load_date(double value) {
  enter(frame::host_load_date_service::group);
  return refhost::load_date_service(value);
}

std::int64_t watching_date_parts(double* year, double* month, double* day, double loaded) {
  enter(frame::host_date_parts_service::group);
  return refhost::date_parts_service(year, month, day, loaded);
}

std::int64_t watching_uppercase(unsigned char* bytes, std::uint32_t length) {
  enter(frame::host_uppercase_service::group);
  return refhost::uppercase_service(bytes, length);
}

std::int64_t watching_report_error(std::int32_t, std::int32_t) {
  enter(frame::host_report_error_service::group);
  return 0;
}

class UsedFlags : public ::testing::TestWithParam<ModuleCase> {
 protected:
  void SetUp() override {
    refhost::controls(host).set_service<frame::host_load_date_service>(&watching_load_date);
    refhost::controls(host).set_service<frame::host_date_parts_service>(&watching_date_parts);
    refhost::controls(host).set_service<frame::host_uppercase_service>(&watching_uppercase);
    refhost::controls(host).set_service<frame::host_report_error_service>(&watching_report_error);
    refhost::controls(host).set_fold_mode(refhost::FoldMode::service);
    watched = &host;
    entered.clear();
  }
  void TearDown() override { watched = nullptr; }

  test_support::FreshCopy copy{GetParam().path};
  refhost::Module module{copy.path()};
  refhost::Host host;
};

TEST_P(UsedFlags, EveryServiceCallFindsItsGroupMarkedWhateverTheHostLeftThere) {
  module.bind(host);
  const double start = test_support::iso("2019-01-15");
  const double end = test_support::iso("2020-07-20");
  // 0 is a host clearing the byte; 0x77 and 0xFF a host using the byte for
  // something of its own: neither may be taken as already marked.
  for (const unsigned char value : {0x00, 0x77, 0xFF, 0x00}) {
    SCOPED_TRACE(static_cast<int>(value));
    reset_value = value;
    refhost::controls(host).set_used_flags(value);
    entered.clear();
    // Each evaluation folds its text (one with letters, at least) and breaks
    // down two dates: four calls in group 164, each after the host reset it.
    for (const char* basis : {"act/360", "30/360", "Actual", "ACT/ACT"}) {
      const auto result = refhost::Call(start, end, basis).invoke(module.entry_point());
      EXPECT_EQ(result.status, 0) << basis;
    }
    std::array<int, 256> calls_of{};
    for (const Entered& call : entered) {
      ++calls_of[static_cast<std::size_t>(call.group)];
      EXPECT_EQ(call.flag, 1) << "group " << call.group;
    }
    EXPECT_EQ(calls_of[164], 4 * 4);
    EXPECT_GE(calls_of[0], 3);

    // A failed descriptor allocation reports through group 39.
    refhost::controls(host).set_allocation_failure(true);
    entered.clear();
    EXPECT_EQ(module.describe(1), nullptr);
    EXPECT_EQ(module.describe(2), nullptr);
    refhost::controls(host).set_allocation_failure(false);
    ASSERT_EQ(entered.size(), 2u);
    for (const Entered& call : entered) {
      EXPECT_EQ(call.group, 39);
      EXPECT_EQ(call.flag, 1);
    }

    // No group outside the four services' was written.
    for (int group = 0; group < 256; ++group) {
      if (group == 0 || group == 39 || group == 164) continue;
      EXPECT_EQ(refhost::controls(host).used_flag(group), value) << "group " << group;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModules, UsedFlags, ::testing::ValuesIn(module_cases::MODULES), module_cases::case_name);

}  // namespace
