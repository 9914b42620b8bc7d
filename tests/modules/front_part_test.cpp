// What both entry points do before they compute: dates that cannot be used,
// absent or unknown bases, and what they never read.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_cases.h"
#include "refhost/host_controls.h"

namespace {

using module_cases::ModuleCase;
using test_support::bits;
using test_support::iso;

// Each parameterised test builds a call, spoils or varies its arguments, invokes the module's
// entry point and checks what comes back. Results alone cannot show the order in which arguments
// are looked at, because every refusal gives the same status and bits. So whatever must not be
// touched yet points at an unreadable page, and an early read faults. The order pinned this way is
// date 1, date 2, then the basis. The last two tests name their modules directly: one sets both
// against the same texts, the other covers YRDIF's two-argument call.
constexpr std::uint64_t MISSING = 0xFFFFD10000000000ULL;
constexpr std::int32_t INVALID = 120836;

class FrontPart : public ::testing::TestWithParam<ModuleCase> {
 protected:
  frame::EntryPoint entry() const { return GetParam().bound().module.entry_point(); }
  refhost::Host& host() const { return GetParam().bound().host; }

  // The value is compared as bits because MISSING is a NaN pattern, and a NaN is unequal even to
  // itself.
  void expect_missing(const refhost::CallResult& result, const std::string& what) const {
    EXPECT_EQ(result.status, INVALID) << what;
    EXPECT_EQ(result.bits, MISSING) << what;
  }
};

// Kept as bit patterns so that NaN payloads reach the module unchanged. -138061.5 would truncate
// to the accepted -138061, so the range check has to see the value before its fraction is dropped.
const std::uint64_t UNUSABLE_DATES[] = {
    MISSING,
    bits(std::numeric_limits<double>::quiet_NaN()),
    0x7FF0000000000001ULL,  // a signalling NaN
    bits(std::numeric_limits<double>::infinity()),
    bits(-std::numeric_limits<double>::infinity()),
    bits(-138061.5),
    bits(-138062.0),
    bits(6589336.0),
    bits(1e300),
};

TEST_P(FrontPart, AnUnusableFirstDateStopsBeforeAnythingElseIsRead) {
  const test_support::UnreadablePage unreadable;
  for (std::uint64_t date : UNUSABLE_DATES) {
    refhost::Call call(0.0, 0.0, "ACT/ACT");
    call.set_date_bits(0, date);
    // Date 2 and the basis descriptor point at memory that faults when read.
    call.block().arguments[1].value = unreadable.address();
    call.block().arguments[2].value = unreadable.address();
    // Cleared first, so that a 1 found after the call can only have been set by it.
    refhost::controls(host()).set_used_flags(0);
    expect_missing(call.invoke(entry()), "date 1 " + std::to_string(date));
    EXPECT_EQ(refhost::controls(host()).used_flag(164), 0) << "no breakdown";
  }
  // A null basis descriptor behind a bad date 1 fails the same way.
  refhost::Call no_descriptor(0.0, 0.0, "ACT/ACT");
  test_support::drop_basis_descriptor(no_descriptor).set_date_bits(0, MISSING);
  expect_missing(no_descriptor.invoke(entry()), "null descriptor");
}

// Date 1 is usable here, so the call gets as far as date 2 and must stop there, with the
// descriptor still unread.
TEST_P(FrontPart, AnUnusableSecondDateStopsBeforeTheBasisIsRead) {
  const test_support::UnreadablePage unreadable;
  for (std::uint64_t date : UNUSABLE_DATES) {
    refhost::Call call(0.0, 0.0, "ACT/ACT");
    call.set_date_bits(1, date);
    call.block().arguments[2].value = unreadable.address();
    expect_missing(call.invoke(entry()), "date 2 " + std::to_string(date));
  }
}

// The range is half-open: -138061 is accepted and the next double below it is not, while
// 6589335.75, a fraction of the last day, is accepted and 6589336 is not.
TEST_P(FrontPart, TheRangeEndsAreExact) {
  EXPECT_EQ(refhost::Call(-138061.0, 0.0, "ACT/365").invoke(entry()).status, 0);
  EXPECT_EQ(refhost::Call(6589335.75, 0.0, "ACT/365").invoke(entry()).status, 0);
  EXPECT_EQ(refhost::Call(0.0, -138061.0, "ACT/365").invoke(entry()).status, 0);
  EXPECT_EQ(refhost::Call(0.0, 6589335.75, "ACT/365").invoke(entry()).status, 0);
  expect_missing(refhost::Call(std::nextafter(-138061.0, -1e9), 0.0, "ACT/365").invoke(entry()), "below");
  expect_missing(refhost::Call(0.0, 6589336.0, "ACT/365").invoke(entry()), "at the limit");
}

TEST_P(FrontPart, AbsentOrUnknownBasisGivesTheMissingValue) {
  refhost::Call no_descriptor(1.0, 2.0, "ACT/ACT");
  expect_missing(test_support::drop_basis_descriptor(no_descriptor).invoke(entry()), "null descriptor");
  refhost::Call null_bytes(1.0, 2.0, "ACT/ACT");
  expect_missing(test_support::drop_basis_bytes(null_bytes).invoke(entry()), "null bytes");
  // Half a name is not enough ("ACT", "30"), nor are two known halves that do not belong together
  // ("30/365"), and a blank inside a word is not skipped ("AC T/ACT").
  for (const char* text : {"", "   ", "ACT", "ACT/366", "30/365", "30", "AC T/ACT", "\t", "XYZ"}) {
    expect_missing(refhost::Call(1.0, 2.0, text).invoke(entry()), std::string("text '") + text + "'");
  }
}

TEST_P(FrontPart, ANegativeLengthReadsNothingAndFails) {
  const test_support::UnreadablePage unreadable;
  refhost::Call call(1.0, 2.0, "ACT/ACT");
  // Taken as unsigned, -5 would become a huge length, so the sign has to be tested before the
  // bytes are touched.
  call.set_basis_length(-5);
  call.set_basis_bytes(static_cast<const unsigned char*>(unreadable.address()));
  expect_missing(call.invoke(entry()), "negative length");
}

TEST_P(FrontPart, OnlyTheFirst256BytesOfTheBasisAreRead) {
  // Only 256 bytes of text lie before an unreadable page, while the length
  // claims more: a module that read past 256 bytes would fault.
  std::string text(300, 'x');
  text.replace(260, 7, "ACT/ACT");
  const test_support::GuardedBytes late(text.substr(0, 256));
  refhost::Call call(1.0, 2.0, "ACT/ACT");
  call.set_basis_length(300);
  call.set_basis_bytes(late.data());
  expect_missing(call.invoke(entry()), "keyword beyond byte 256");

  std::string early(300, 'x');
  // The keyword fills bytes 249 to 255, the last ones that count, so a limit one byte shorter
  // would cut off its final T. The filler before it also shows that a basis is found in the middle
  // of a text.
  early.replace(249, 7, "ACT/ACT");
  const test_support::GuardedBytes within(early.substr(0, 256));
  refhost::Call call2(1.0, 2.0, "ACT/ACT");
  call2.set_basis_length(1000);
  call2.set_basis_bytes(within.data());
  const auto result = call2.invoke(entry());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.missing());
}

TEST_P(FrontPart, TrailingBlanksGoLeadingOnesStay) {
  // Days 1 and 400 lie in different years, 1960 and 1961, so under ACT/ACT YRDIF has to use both
  // divisors, 366 and 365.
  const auto with_blanks = refhost::Call(1.0, 400.0, "  ACT/ACT   ").invoke(entry());
  EXPECT_EQ(with_blanks.bits, refhost::Call(1.0, 400.0, "ACT/ACT").invoke(entry()).bits);
  EXPECT_EQ(with_blanks.status, 0);
}

TEST_P(FrontPart, EveryEvaluationMarksTheCalendarGroup) {
  refhost::controls(host()).set_used_flags(0);
  // The basis matters: "30/360" is recognised without folding, so group 0, which holds the folding
  // service, stays clear. Group 39 belongs to error reporting, and nothing fails here.
  EXPECT_EQ(refhost::Call(1.0, 400.0, "30/360").invoke(entry()).status, 0);
  EXPECT_EQ(refhost::controls(host()).used_flag(164), 1);
  EXPECT_EQ(refhost::controls(host()).used_flag(0), 0);
  EXPECT_EQ(refhost::controls(host()).used_flag(39), 0);
}

// Basis texts that the two modules read differently, and a selection of the rest:
// for each, whether YRDIF and DATDIF find a basis.
TEST(BasisThroughBothModules, AgeExistsOnlyInYrdif) {
  struct Case {
    const char* text;
    double yrdif;  // for 2019-01-15 to 2020-07-20; NaN for none
    double datdif;
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const double a = iso("2019-01-15");
  const double b = iso("2020-07-20");
  // Taken from the two-argument call, so the age rows check that naming the basis agrees with
  // leaving it out, not the age itself.
  const double age = refhost::Call(a, b).invoke(test_support::pelomane().module.entry_point()).value();
  // From 15 January 2019 to the year's end is 351 days, and from there to 20 July 2020 is 201 days
  // of a leap year; together they make the 552 of the DATDIF column. The 30/360 count is 360 + 6 *
  // 30 + 5 = 545.
  const double act_act = 351.0 / 365.0 + 201.0 / 366.0;
  const Case cases[] = {
      {"30/360", 545 / 360.0, 545},
      {"30E/360", 545 / 360.0, 545},
      {"360/360", 545 / 360.0, 545},
      {"360", 545 / 360.0, 545},
      {"act/act", act_act, 552},
      {"Actual", act_act, 552},
      {"actual/360", 552 / 360.0, 552},
      {"ACT/365", 552 / 365.0, 552},
      {"ACT/365/360", 552 / 360.0, 552},
      {"ACT/360/360", 545 / 360.0, 545},
      {"AGE", age, none},
      {"age", age, none},
      {"AGE/360", age, 545},
      {"360/ACT", 545 / 360.0, 545},
      {"A/360", 545 / 360.0, 545},
      {"ACT", none, none},
      {"30/365", none, none},
      {" ACT/ACT ", act_act, 552},
      // Longer than 16 bytes, so read byte by byte: "ACTUAL" decides before "AGE".
      {"ACTUAL BASIS, AGE", act_act, 552},
      {"age in completed years", age, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto y = refhost::Call(a, b, c.text).invoke(test_support::pelomane().module.entry_point());
    const auto d = refhost::Call(a, b, c.text).invoke(test_support::pelocrim().module.entry_point());
    // NaN marks a row without a basis and has to be tested with isnan, as comparing it with itself
    // would fail.
    if (std::isnan(c.yrdif)) {
      EXPECT_TRUE(y.missing());
    } else {
      EXPECT_EQ(y.bits, bits(c.yrdif));
    }
    if (std::isnan(c.datdif)) {
      EXPECT_TRUE(d.missing());
    } else {
      EXPECT_EQ(d.bits, bits(c.datdif));
    }
  }
}

TEST(YrdifArguments, TwoArgumentsNeverReadTheThirdSlot) {
  const test_support::UnreadablePage unreadable;
  refhost::Call call(iso("2019-01-15"), iso("2020-07-20"));
  // The slot is filled although the call passes two arguments, so a module that went by the slot's
  // content instead of the argument count would fault.
  call.block().arguments[2].value = unreadable.address();
  const auto result = call.invoke(test_support::pelomane().module.entry_point());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.bits, refhost::Call(iso("2019-01-15"), iso("2020-07-20"), "AGE")
                             .invoke(test_support::pelomane().module.entry_point())
                             .bits);
  // Three arguments with no descriptor fail.
  refhost::Call no_descriptor(1.0, 2.0, "ACT/ACT");
  EXPECT_TRUE(test_support::drop_basis_descriptor(no_descriptor)
                  .invoke(test_support::pelomane().module.entry_point())
                  .missing());
}

// Runs every TEST_P above once for each entry of MODULES; without it none of them would run
// against a module.
INSTANTIATE_TEST_SUITE_P(BothModules, FrontPart, ::testing::ValuesIn(module_cases::MODULES), module_cases::case_name);

}  // namespace
