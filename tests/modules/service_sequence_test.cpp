// The host services one evaluation calls, in order, with their arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refhost/host_controls.h"
#include "support/test_support.h"

namespace {

using test_support::iso;

// Wrappers stand in for three host services, note each call in a shared log and pass it on to the
// reference host's own service, so the module still computes real results. A test runs one
// evaluation through the fixture, which empties the log first, and compares the whole list of
// calls, so a missing, extra or reordered call fails. The log is a global because the services are
// plain functions with no place for state of their own.
struct ServiceCall {
  std::string service;
  double value;  // the date given to load_date, the loaded value given to date_parts, the length for uppercase
  friend bool operator==(const ServiceCall&, const ServiceCall&) = default;
};

// Lets GoogleTest print readable calls when two lists differ.
std::ostream& operator<<(std::ostream& out, const ServiceCall& call) {
  return out << call.service << "(" << call.value << ")";
}

std::vector<ServiceCall> service_log;

double logged_load_date(double value) {
  service_log.push_back({"load_date", value});
  return refhost::load_date_service(value);
}

std::int64_t logged_date_parts(double* year, double* month, double* day, double loaded) {
  service_log.push_back({"date_parts", loaded});
  // The service writes its parts through these pointers, so two that were equal would let one part
  // overwrite another.
  EXPECT_NE(year, month);
  EXPECT_NE(month, day);
  return refhost::date_parts_service(year, month, day, loaded);
}

std::int64_t logged_uppercase(unsigned char* bytes, std::uint32_t length) {
  service_log.push_back({"uppercase", static_cast<double>(length)});
  return refhost::uppercase_service(bytes, length);
}

class ServiceSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* module : {&yrdif, &datdif}) {
      refhost::controls(module->host).set_service<frame::host_load_date_service>(&logged_load_date);
      refhost::controls(module->host).set_service<frame::host_date_parts_service>(&logged_date_parts);
      refhost::controls(module->host).set_service<frame::host_uppercase_service>(&logged_uppercase);
      // Without this mode the text may be folded from a table, and no uppercase call would reach
      // the log.
      refhost::controls(module->host).set_fold_mode(refhost::FoldMode::service);
    }
    service_log.clear();
  }

  // Returns a copy of the log, which a later run cannot change, and leaves the call's result in
  // `last` for tests that also check the value.
  std::vector<ServiceCall> run(test_support::BoundModule& module, refhost::Call& call) {
    service_log.clear();
    last = call.invoke(module.module.entry_point());
    return service_log;
  }

  // GoogleTest builds a new fixture for each test, so a fold mode changed in one test does not
  // carry over to the next.
  test_support::BoundModule yrdif{PELOMANE_PATH};
  test_support::BoundModule datdif{PELOCRIM_PATH};
  refhost::CallResult last;
};

TEST_F(ServiceSequence, FoldThenBreakDownTheStartThenTheEnd) {
  // The half day tells the two services apart: load_date must get the raw value with its .5,
  // date_parts the whole day that load_date returned.
  const double early = iso("2019-01-15") + 0.5;
  const double late = iso("2020-07-20");
  struct Case {
    bool yrdif;
    double date1;
    double date2;
    const char* basis;  // nullptr: two arguments
    std::vector<ServiceCall> expected;
  };
  const double early_day = iso("2019-01-15");
  const Case cases[] = {
      // Folded once, before any breakdown; YRDIF keeps date 1 first under ACT/360.
      {true,
       late,
       early,
       "act/360",
       {{"uppercase", 7}, {"load_date", late}, {"date_parts", late}, {"load_date", early}, {"date_parts", early_day}}},
      // Under actual/actual and age YRDIF starts from the earlier date.
      {true,
       late,
       early,
       "ACT/ACT",
       {{"uppercase", 7}, {"load_date", early}, {"date_parts", early_day}, {"load_date", late}, {"date_parts", late}}},
      {true,
       late,
       early,
       nullptr,
       {{"load_date", early}, {"date_parts", early_day}, {"load_date", late}, {"date_parts", late}}},
      // "30" then "360" decides before the text is folded.
      {true,
       early,
       late,
       "30/360",
       {{"load_date", early}, {"date_parts", early_day}, {"load_date", late}, {"date_parts", late}}},
      // DATDIF always starts from the earlier date.
      {false,
       late,
       early,
       "30/360",
       {{"load_date", early}, {"date_parts", early_day}, {"load_date", late}, {"date_parts", late}}},
      {false,
       late,
       early,
       "actual",
       {{"uppercase", 6}, {"load_date", early}, {"date_parts", early_day}, {"load_date", late}, {"date_parts", late}}},
      // Equal dates are still broken down twice.
      {false,
       late,
       late,
       "ACT/ACT",
       {{"uppercase", 7}, {"load_date", late}, {"date_parts", late}, {"load_date", late}, {"date_parts", late}}},
      // A text that names no basis is folded, and nothing else happens.
      {false, early, late, "nope", {{"uppercase", 4}}},
      {true, early, late, "", {{"uppercase", 0}}},
  };
  for (const auto& c : cases) {
    // A null basis needs its own label, since a std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::string(c.yrdif ? "YRDIF " : "DATDIF ") + (c.basis ? c.basis : "(two arguments)"));
    auto& module = c.yrdif ? yrdif : datdif;
    if (c.basis == nullptr) {
      refhost::Call call(c.date1, c.date2);
      EXPECT_EQ(run(module, call), c.expected);
    } else {
      refhost::Call call(c.date1, c.date2, c.basis);
      EXPECT_EQ(run(module, call), c.expected);
    }
  }
}

TEST_F(ServiceSequence, TheTableFoldsWithoutTheService) {
  for (auto mode : {refhost::FoldMode::table, refhost::FoldMode::table_no_info}) {
    refhost::controls(yrdif.host).set_fold_mode(mode);
    // In lower case on purpose: the text names a basis only once folded, so the right result
    // proves that folding took place although the log holds no uppercase call.
    refhost::Call call(1.0, 2.0, "act/act");
    const auto log = run(yrdif, call);
    // Stops the test here on a wrong size, because log[0] is read next. The four calls are
    // load_date and date_parts for each of the two dates.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].service, "load_date");
    EXPECT_EQ(last.bits, test_support::bits(1.0 / 366.0)) << "1960 is a leap year";
  }
}

TEST_F(ServiceSequence, BadDatesCallNoService) {
  // Only date 2 is out of range, and the text would need folding. The empty log therefore shows
  // that both dates are checked before the text is folded or date 1 is broken down.
  refhost::Call call(1.0, 1e9, "act/act");
  EXPECT_TRUE(run(datdif, call).empty());
  EXPECT_TRUE(last.missing());
}

}  // namespace
