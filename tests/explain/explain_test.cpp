// fnhost explain, run as a user runs it against the built modules: the working
// it shows for telling calls, read from its JSON form, and its check of the
// module's result.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "explain/run_program.h"
#include "support/basis_texts.h"

namespace {

using nlohmann::json;
using testrun::ProgramRun;

// Runs the program with --module-dir placed before the caller's arguments, so the command name
// comes after that option. The default directory holds the ordinary modules; the mismatch test
// passes SKEWED_MODULE_DIR instead.
ProgramRun fnhost(const std::vector<std::string>& arguments, const std::string& module_dir = MODULE_DIR) {
  std::vector<std::string> all = {"--module-dir", module_dir};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return testrun::run_program(FNHOST_PATH, all);
}

// The JSON working of one call; the call must succeed and agree with the module.
json explain(const std::string& function, const std::string& date1, const std::string& date2,
             const char* basis = nullptr) {
  // A null basis leaves the argument out altogether, which is the two-argument call. An empty
  // string would still be passed on as a third argument.
  std::vector<std::string> arguments = {"explain", "--json", function, date1, date2};
  if (basis != nullptr) arguments.emplace_back(basis);
  const ProgramRun run = fnhost(arguments);
  // The checks here are EXPECT and not ASSERT because a fatal assertion can only be used in a
  // function returning void. A failed run is therefore recorded and the code carries on to the
  // parse.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // With exceptions off, bad JSON comes back as a discarded value. Returning an empty object for
  // it lets facts() find no steps and give null, while the failure recorded here shows the raw
  // output.
  const json working = json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  if (working.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << run.out;
    return json::object();
  }
  EXPECT_TRUE(working.at("agrees").get<bool>());
  // Bits and status are compared here as well, so the test does not rest on the program's own
  // "agrees" flag. Comparing bits also tells -0 from +0 and works for NaN patterns, which never
  // compare equal as doubles.
  EXPECT_EQ(working.at("result").at("bits"), working.at("module_result").at("bits"));
  EXPECT_EQ(working.at("result").at("status"), working.at("module_result").at("status"));
  return working;
}

// The facts of the named step, or null when the working has no such step.
json facts(const json& working, const std::string& step) {
  for (const json& each : working.value("steps", json::array())) {
    if (each.at("step") == step) return each.at("facts");
  }
  return nullptr;
}

double value(const json& working) { return working.at("result").at("value").get<double>(); }

// Names a table row in the failure trace. The null check is needed because a null pointer must not
// be appended to a std::string.
std::string label(const std::string& function, const std::string& date1, const std::string& date2, const char* basis) {
  return function + " " + date1 + " " + date2 + " " + (basis != nullptr ? basis : "(two arguments)");
}

TEST(Explain, ThirtyThreeSixtyShowsTheMonthEndAdjustmentsInTheirOrder) {
  struct Case {
    const char* function;
    const char* date1;
    const char* date2;
    const char* start;  // the calendar dates the count runs between
    const char* end;
    // Numbers of the adjustment rules that applied, in the order they are listed. An empty list
    // means both days of the month were used as they stand.
    std::vector<int> adjustments;
    int start_day;  // after the adjustments
    int end_day;
    // Taken before any negation: for DATDIF with the later date first this stays positive while
    // the result is negative.
    int days;  // the count from start to end
    double result;
  };
  // The count is 360 per year, 30 per month, plus the difference of the adjusted days. From
  // 2021-03-31 to 2021-02-28 the start day 31 becomes 30 and the end stays 28, so 30 * (2 - 3) +
  // (28 - 30) = -32. With the dates the other way round, the start on the last day of February
  // becomes 30 and then the end 31 becomes 30, giving 30. February 28 counts as a month end in
  // 2100 but not in 2400, which is a leap year.
  const Case cases[] = {
      {"YRDIF", "2021-02-28", "2021-03-31", "2021-02-28", "2021-03-31", {2, 3}, 30, 30, 30, 30.0 / 360},
      {"YRDIF", "2021-03-31", "2021-02-28", "2021-03-31", "2021-02-28", {4}, 30, 28, -32, -32.0 / 360},
      {"YRDIF", "2020-01-31", "2020-02-29", "2020-01-31", "2020-02-29", {4}, 30, 29, 29, 29.0 / 360},
      {"YRDIF", "2020-02-29", "2020-01-31", "2020-02-29", "2020-01-31", {2, 3}, 30, 30, -30, -30.0 / 360},
      {"YRDIF", "2000-02-29", "2001-02-28", "2000-02-29", "2001-02-28", {1, 2}, 30, 30, 360, 1.0},
      {"YRDIF", "2000-02-28", "2001-02-28", "2000-02-28", "2001-02-28", {}, 28, 28, 360, 1.0},
      {"YRDIF", "2100-02-28", "2100-03-31", "2100-02-28", "2100-03-31", {2, 3}, 30, 30, 30, 30.0 / 360},
      {"YRDIF", "2400-02-28", "2400-03-31", "2400-02-28", "2400-03-31", {}, 28, 31, 33, 33.0 / 360},
      {"YRDIF", "2019-01-29", "2019-03-31", "2019-01-29", "2019-03-31", {}, 29, 31, 62, 62.0 / 360},
      {"YRDIF", "2019-12-31", "2020-01-31", "2019-12-31", "2020-01-31", {3, 4}, 30, 30, 30, 30.0 / 360},
      // DATDIF counts from the earlier date and negates: no -32 here.
      {"DATDIF", "2021-03-31", "2021-02-28", "2021-02-28", "2021-03-31", {2, 3}, 30, 30, 30, -30},
      {"DATDIF", "2020-02-29", "2020-01-31", "2020-01-31", "2020-02-29", {4}, 30, 29, 29, -29},
      {"DATDIF", "2000-02-29", "2004-02-28", "2000-02-29", "2004-02-28", {2}, 30, 28, 1438, 1438},
      {"DATDIF", "-138061", "6589335.75", "1582-01-01", "20000-12-26", {}, 1, 26, 6630835, 6630835},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label(c.function, c.date1, c.date2, "30/360"));
    const json working = explain(c.function, c.date1, c.date2, "30/360");
    EXPECT_EQ(facts(working, "calendar").at("start").at("date"), c.start);
    EXPECT_EQ(facts(working, "calendar").at("end").at("date"), c.end);
    const json days = facts(working, "days_30_360");
    // Stops at a missing step, since the lookups below would throw on null.
    ASSERT_TRUE(days.is_object());
    EXPECT_EQ(days.at("adjustments").get<std::vector<int>>(), c.adjustments);
    EXPECT_EQ(days.at("adjusted_start_day"), c.start_day);
    EXPECT_EQ(days.at("adjusted_end_day"), c.end_day);
    EXPECT_EQ(days.at("days"), c.days);
    // Exact equality is meant: the expected value is a single division of small whole numbers,
    // which IEEE arithmetic rounds in just one way.
    EXPECT_EQ(value(working), c.result);
  }
}

TEST(Explain, ActualDaysShowBothDayOrdinals) {
  struct Case {
    const char* function;
    const char* date1;
    const char* date2;
    const char* basis;
    std::int64_t start_ordinal;
    std::int64_t end_ordinal;
    // End ordinal minus start ordinal, before DATDIF's sign is applied.
    int days;
    double result;
  };
  // YRDIF keeps the order of its arguments, so reversed dates show the larger ordinal first:
  // 737439 - 737991 = -552. DATDIF puts the earlier date first and negates at the end: 730544 -
  // 730484 = 60 days shown, -60 returned. Its result is a number of days, so the 360 or 365 in the
  // basis does not divide it.
  const Case cases[] = {
      {"YRDIF", "2019-01-15", "2020-07-20", "ACT/360", 737439, 737991, 552, 552.0 / 360},
      {"YRDIF", "2020-07-20", "2019-01-15", "ACT/365", 737991, 737439, -552, -552.0 / 365},
      {"DATDIF", "2000-02-28", "2000-03-01", "ACT/360", 730543, 730545, 2, 2},
      {"DATDIF", "2000-02-29", "1999-12-31", "act/365", 730484, 730544, 60, -60},
      // DATDIF counts the actual days under actual/actual too.
      {"DATDIF", "2004-02-29", "2000-02-29", "ACTUAL", 730544, 732005, 1461, -1461},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label(c.function, c.date1, c.date2, c.basis));
    const json working = explain(c.function, c.date1, c.date2, c.basis);
    const json days = facts(working, "actual_days");
    ASSERT_TRUE(days.is_object());
    EXPECT_EQ(days.at("start_ordinal"), c.start_ordinal);
    EXPECT_EQ(days.at("end_ordinal"), c.end_ordinal);
    EXPECT_EQ(days.at("days"), c.days);
    EXPECT_EQ(value(working), c.result);
  }
}

TEST(Explain, ActualActualShowsTheDaysOfCommonAndLeapYears) {
  struct Case {
    const char* date1;
    const char* date2;
    const char* first;  // the split runs from the earlier date
    // Days of the span that fall in years of 365 days; the next field holds those in years of 366.
    // The start day is counted and the end day is not, so 2020-12-31 to 2021-01-01 is one
    // leap-year day and no common one.
    int common;
    int leap;
    int sign;
    double result;  // to six decimals
  };
  // The first row has 351 days from 2019-01-15 to the end of 2019 and 201 days of 2020 before July
  // 20, so 351 / 365 + 201 / 366 = 1.510824. The last row has 75 common years and 25 leap years,
  // 27375 / 365 + 9150 / 366, which is exactly 100; the year 2100 adds no days because the end day
  // is not counted.
  const Case cases[] = {
      {"2019-01-15", "2020-07-20", "2019-01-15", 351, 201, 1, 1.510824},
      {"2020-07-20", "2019-01-15", "2019-01-15", 351, 201, -1, -1.510824},
      {"2000-02-29", "2001-02-28", "2000-02-29", 58, 307, 1, 0.997702},
      {"1999-12-01", "2000-06-01", "1999-12-01", 31, 152, 1, 0.500232},
      {"2001-03-01", "2004-02-29", "2001-03-01", 1036, 59, 1, 2.999558},
      {"1990-06-15", "2020-06-15", "1990-06-15", 8230, 2728, 1, 30.001497},
      {"2020-12-31", "2021-01-01", "2020-12-31", 0, 1, 1, 0.002732},
      {"2000-01-01", "2100-01-01", "2000-01-01", 27375, 9150, 1, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label("YRDIF", c.date1, c.date2, "ACT/ACT"));
    const json working = explain("YRDIF", c.date1, c.date2, "ACT/ACT");
    EXPECT_EQ(facts(working, "order").at("sign"), c.sign);
    // The dates are exchanged just when the sign is negative, so the split itself holds positive
    // day counts in both directions.
    EXPECT_EQ(facts(working, "order").at("exchanged"), c.sign < 0);
    EXPECT_EQ(facts(working, "calendar").at("start").at("date"), c.first);
    const json split = facts(working, "split");
    ASSERT_TRUE(split.is_object());
    EXPECT_EQ(split.at("common_days"), c.common);
    EXPECT_EQ(split.at("leap_days"), c.leap);
    EXPECT_EQ(split.at("total"), c.common + c.leap);
    // The table gives six decimals, so half a unit of the sixth is the allowed difference.
    EXPECT_NEAR(value(working), c.result, 5e-7);
  }
}

TEST(Explain, AgeShowsTheEndPointsMovedOutOfLeapYears) {
  struct Case {
    const char* date1;
    const char* date2;
    const char* basis;
    const char* moved_start;
    const char* moved_end;
    // The number of end points that were moved, 0 to 2, which is subtracted from the sum of the
    // split.
    int e;
    int common;
    int leap;
    double result;  // to six decimals
  };
  // A start in a leap year moves back one year and an end in a leap year moves on one year, with
  // February 29 becoming February 28. From 2019-01-15 to 2020-07-20 only the end moves, to
  // 2021-07-20, so 551 / 365 + 366 / 366 - 1 = 1.509589. From 2000-02-29 to 2004-02-28 both move:
  // 1460 / 365 + 732 / 366 - 2 = 4.
  const Case cases[] = {
      {"2019-01-15", "2020-07-20", nullptr, "2019-01-15", "2021-07-20", 1, 551, 366, 1.509589},
      {"2000-02-29", "2001-02-28", nullptr, "1999-02-28", "2001-02-28", 1, 365, 366, 1.0},
      {"2000-02-29", "2004-02-28", "AGE", "1999-02-28", "2005-02-28", 2, 1460, 732, 4.0},
      {"2000-02-29", "2004-02-29", nullptr, "1999-02-28", "2005-02-28", 2, 1460, 732, 4.0},
      {"2000-03-01", "2000-06-01", "age", "1999-03-01", "2001-06-01", 2, 457, 366, 0.252055},
      {"2020-06-15", "1990-06-15", nullptr, "1990-06-15", "2021-06-15", 1, 8395, 2928, -30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label("YRDIF", c.date1, c.date2, c.basis));
    const json working = explain("YRDIF", c.date1, c.date2, c.basis);
    // Holds for the rows with no basis too, since AGE is what YRDIF uses when called with two
    // arguments. The lower-case row shows that the text is matched without regard to case.
    EXPECT_EQ(facts(working, "basis").at("basis"), "AGE");
    const json age = facts(working, "age_adjustment");
    ASSERT_TRUE(age.is_object());
    EXPECT_EQ(age.at("moved_start").at("date"), c.moved_start);
    EXPECT_EQ(age.at("moved_end").at("date"), c.moved_end);
    EXPECT_EQ(age.at("e"), c.e);
    const json split = facts(working, "split");
    ASSERT_TRUE(split.is_object());
    EXPECT_EQ(split.at("common_days"), c.common);
    EXPECT_EQ(split.at("leap_days"), c.leap);
    EXPECT_NEAR(value(working), c.result, 5e-7);
  }
}

TEST(Explain, EqualDateValuesAndOneCalendarDayGiveSignedZeros) {
  struct Case {
    const char* function;
    const char* date1;
    const char* date2;
    const char* basis;
    // Written as bits because -0.0 == 0.0 is true, so comparing values could not tell the two
    // zeros apart.
    const char* bits;
    bool split;  // whether the working splits the span (DATDIF never does)
  };
  // 22116.75 and 22116.25 lie on one calendar day but differ as values, the first being later.
  // Under the split bases the span is therefore worked out with a negative sign, and zero days
  // times -1 is -0. Equal values give +0 without a split, and 30/360 and DATDIF give +0 from a
  // plain count of zero days.
  const Case cases[] = {
      {"YRDIF", "2020-05-05", "2020-05-05", "ACT/ACT", "0x0000000000000000", false},
      {"YRDIF", "2020-05-05", "2020-05-05", nullptr, "0x0000000000000000", false},
      {"YRDIF", "22116.75", "22116.25", "ACT/ACT", "0x8000000000000000", true},
      {"YRDIF", "22116.75", "22116.25", nullptr, "0x8000000000000000", true},
      {"YRDIF", "22116.75", "22116.25", "30/360", "0x0000000000000000", false},
      {"DATDIF", "22116.75", "22116.25", "ACT/ACT", "0x0000000000000000", false},
      {"DATDIF", "2020-05-05", "2020-05-05", "ACT/ACT", "0x0000000000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label(c.function, c.date1, c.date2, c.basis));
    const json working = explain(c.function, c.date1, c.date2, c.basis);
    EXPECT_EQ(working.at("result").at("bits"), c.bits);
    const json split = facts(working, "split");
    // Looks for common_days as well as for the step, so a split step that carries no day counts is
    // taken as no split.
    EXPECT_EQ(split.is_object() && split.contains("common_days"), c.split);
  }
}

TEST(Explain, BasisTextsNameTheRuleThatDecides) {
  for (const auto& c : test_support::BASIS_TEXT_CASES) {
    for (const bool yrdif : {true, false}) {
      const char* function = yrdif ? "YRDIF" : "DATDIF";
      const daycount::BasisCode expected = yrdif ? c.yrdif : c.datdif;
      const int rule = yrdif ? c.yrdif_rule : c.datdif_rule;
      const std::string text(c.text);
      SCOPED_TRACE(label(function, "2019-01-15", "2020-07-20", text.c_str()));
      const json working = explain(function, "2019-01-15", "2020-07-20", text.c_str());
      const json basis = facts(working, "basis");
      ASSERT_TRUE(basis.is_object());
      EXPECT_EQ(basis.at("given"), text);
      // Both branches are wrapped in json because the conditional operator needs one common type
      // for a number and null.
      EXPECT_EQ(basis.at("code"), expected != daycount::BASIS_NONE ? json(static_cast<int>(expected)) : json(nullptr));
      EXPECT_EQ(basis.at("basis").is_null(), expected == daycount::BASIS_NONE);
      EXPECT_EQ(basis.at("rule"), rule != 0 ? json(rule) : json(nullptr));
      // Every rule up to the deciding one is shown, and only the last matched.
      const json& rules = basis.at("rules");
      // Must be fatal, as back() on an empty array is undefined.
      ASSERT_FALSE(rules.empty());
      // A rule of 0 in the table means that none matched. All eight rules are then shown and the
      // last of them is an unmatched rule 8.
      EXPECT_EQ(rules.back().at("rule"), rule != 0 ? rule : 8);
      EXPECT_EQ(rules.back().at("matched").get<bool>(), rule != 0);
      EXPECT_EQ(rules.size(), static_cast<std::size_t>(rule != 0 ? rule : 8));
      EXPECT_EQ(working.at("result").at("missing").get<bool>(), expected == daycount::BASIS_NONE);
    }
  }
  // The text is trimmed at the end only, and folded only when a rule after the
  // first two is needed.
  const json padded = facts(explain("YRDIF", "1", "2", "  act/act  "), "basis");
  EXPECT_EQ(padded.at("trimmed"), "  act/act");
  EXPECT_EQ(padded.at("folded"), "  ACT/ACT");
  EXPECT_EQ(facts(explain("YRDIF", "1", "2", "30/360"), "basis").at("folded"), nullptr);
  // Only the first 256 bytes are looked at.
  const json long_text = facts(explain("DATDIF", "1", "2", (std::string(300, 'x') + "ACT/360").c_str()), "basis");
  // 300 filler bytes and the 7 of ACT/360 make 307. The basis name begins past byte 256, so it is
  // not seen and no basis is found.
  EXPECT_EQ(long_text.at("given_length"), 307);
  EXPECT_EQ(long_text.at("examined_length"), 256);
  EXPECT_EQ(long_text.at("basis"), nullptr);
  // A text in UTF-8 is read back as that text; its bytes fold as bytes.
  const json accented = explain("DATDIF", "2019-01-15", "2020-07-20", "ACT/360 \xC3\xA9");
  EXPECT_EQ(accented.at("call").at("basis"), "ACT/360 \xC3\xA9");
  EXPECT_EQ(facts(accented, "basis").at("given"), "ACT/360 \xC3\xA9");
}

// A basis text in UTF-8 is shown as that text in the working's text and the
// picture, and only bytes that are no UTF-8 as \xNN; the JSON document keeps
// the text in its facts, and its lines the bytes as \xNN, as they always were.
TEST(Explain, TextInUtf8IsShownAsText) {
  struct Case {
    const char* basis;
    // What the text form and the picture show, with the surrounding quotes. Control characters are
    // written as \xNN even where their bytes are valid UTF-8, as in the last row.
    const char* shown;
    const char* in_json_lines;
  };
  const Case cases[] = {
      {"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"",
       "\"\\xC3\\xA9 \\xE6\\x97\\xA5\\xE6\\x9C\\xAC\\xE8\\xAA\\x9E\""},
      {"ACT/360 \xC3\xA9\xFF\x01", "\"ACT/360 \xC3\xA9\\xFF\\x01\"", "\"ACT/360 \\xC3\\xA9\\xFF\\x01\""},
      {"\xC2\x85 30/360", "\"\\xC2\\x85 30/360\"", "\"\\xC2\\x85 30/360\""},  // a C1 control character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const ProgramRun text = fnhost({"explain", "DATDIF", "2019-01-15", "2020-07-20", c.basis});
    const ProgramRun picture = fnhost({"explain", "--svg", "DATDIF", "2019-01-15", "2020-07-20", c.basis});
    EXPECT_EQ(text.out.rfind(std::string("DATDIF(2019-01-15, 2020-07-20, ") + c.shown + ") in module", 0), 0u)
        << text.out;
    EXPECT_NE(text.out.find(std::string("text given: ") + c.shown), std::string::npos) << text.out;
    std::string in_xml = c.shown;  // its quotes as XML writes them in text
    // Only the two outer quotes need replacing, since the rows hold no other character that XML
    // escapes. The closing one goes first, while size() - 1 still points at it.
    in_xml.replace(in_xml.size() - 1, 1, "&quot;").replace(0, 1, "&quot;");
    EXPECT_NE(picture.out.find("2020-07-20, " + in_xml + ")</title>"), std::string::npos) << picture.out;
    const json working = explain("DATDIF", "2019-01-15", "2020-07-20", c.basis);
    // The offset 12 is the length of "text given: ", the words before the quoted text. The basis
    // step is taken by position here, as the third step, so adding a step ahead of it would break
    // this line.
    EXPECT_EQ(working.at("steps").at(2).at("lines").at(0).get<std::string>().substr(12, std::strlen(c.in_json_lines)),
              c.in_json_lines);
  }
}

TEST(Explain, UnusableDatesEndTheWorkingWithAMissingResult) {
  struct Case {
    const char* date1;
    const char* date2;
    const char* failing;  // the date whose facts give the reason
    const char* reason;
  };
  // The usable range runs from -138061 inclusive to 6589336 exclusive. The check is on the value
  // with its fraction: -138061.5 is already too early, while 6589335.75, used in the 30/360 test,
  // is still accepted.
  const Case cases[] = {
      {".", "2020-07-20", "date1", "missing value"},
      {"nan", "2020-07-20", "date1", "not a number"},
      {"-inf", "2020-07-20", "date1", "infinite"},
      {"2019-01-15", "-138061.5", "date2", "before -138061"},
      {"2019-01-15", "6589336", "date2", "not below 6589336"},
  };
  for (const Case& c : cases) {
    for (const char* function : {"YRDIF", "DATDIF"}) {
      SCOPED_TRACE(label(function, c.date1, c.date2, "ACT/ACT"));
      const json working = explain(function, c.date1, c.date2, "ACT/ACT");
      const json dates = facts(working, "dates");
      ASSERT_TRUE(dates.is_object());
      EXPECT_FALSE(dates.at(c.failing).at("usable").get<bool>());
      EXPECT_NE(dates.at(c.failing).at("reason").get<std::string>().find(c.reason), std::string::npos);
      // Dates are checked in order and the first unusable one ends the work. A bad date 1 leaves
      // date 2 null, and in either case the working stops before the basis step.
      if (std::string(c.failing) == "date1") {
        EXPECT_TRUE(dates.at("date2").is_null()) << "date 2 is not looked at";
      }
      EXPECT_TRUE(facts(working, "basis").is_null());
      // These bits are a NaN pattern, so the result can only be checked through its bits; as a
      // double it would not equal even itself.
      EXPECT_EQ(working.at("result").at("bits"), "0xFFFFD10000000000");
      EXPECT_EQ(working.at("result").at("status"), 120836);
    }
  }
}

// The plain-text working holds exactly the steps of the JSON one, in order,
// between the heading and the module's result.
TEST(Explain, TextAndJsonShowTheSameSteps) {
  const std::vector<std::vector<std::string>> calls = {
      {"YRDIF", "2000-02-29", "2004-03-01"},
      {"DATDIF", "2021-03-31", "2021-02-28", "30/360"},
      {"YRDIF", "2019-01-15", "2020-07-20", "ACT/366"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0] + " " + call[1] + " " + call[2]);
    std::vector<std::string> arguments = {"explain"};
    arguments.insert(arguments.end(), call.begin(), call.end());
    const ProgramRun text = fnhost(arguments);
    // Goes in just after the command name, so both runs have the same function and arguments and
    // differ only in the form of the output.
    arguments.insert(arguments.begin() + 1, "--json");
    const ProgramRun data = fnhost(arguments);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(data.status, 0) << data.err;
    const json working = json::parse(data.out);

    std::string steps;
    for (const json& step : working.at("steps")) {
      steps += "\n" + step.at("title").get<std::string>() + "\n";
      for (const json& line : step.at("lines")) steps += "  " + line.get<std::string>() + "\n";
    }
    // The basis is quoted in the heading and is left out, comma included, when the call has two
    // arguments.
    const std::string heading = call[0] + "(" + call[1] + ", " + call[2] +
                                (call.size() > 3 ? ", \"" + call[3] + "\"" : std::string()) + ") in module " +
                                working.at("module").get<std::string>() + "\n";
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. It
    // is fatal because the substr below relies on the output being at least this long.
    ASSERT_EQ(text.out.rfind(heading + steps, 0), 0u) << text.out;
    const std::string last = text.out.substr(heading.size() + steps.size());
    EXPECT_EQ(last.rfind("  module " + working.at("module").get<std::string>() + " gives " +
                             working.at("module_result").at("text").get<std::string>() + " (status ",
                         0),
              0u)
        << last;
    EXPECT_NE(last.find("the same bits"), std::string::npos);
  }
}

// A module whose results are off in their last bit: explain must say so.
TEST(Explain, AModuleResultThatDiffersFromTheWorkingIsReportedLoudly) {
  // Calls fnhost directly because explain() expects exit status 0 and agreement, and here the
  // status must be 1 and the two results must differ.
  const ProgramRun text = fnhost({"explain", "YRDIF", "2019-01-15", "2020-07-20", "ACT/360"}, SKEWED_MODULE_DIR);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("MISMATCH"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("MISMATCH"), std::string::npos) << text.err;
  // The first newline must also be the last character, which means exactly one line. An empty
  // string would pass too, with npos on both sides, so the search for MISMATCH above is needed
  // beside it.
  EXPECT_EQ(text.err.find('\n'), text.err.size() - 1) << "one line: " << text.err;

  const ProgramRun data =
      fnhost({"explain", "--json", "YRDIF", "2019-01-15", "2020-07-20", "ACT/360"}, SKEWED_MODULE_DIR);
  EXPECT_EQ(data.status, 1);
  const json working = json::parse(data.out);
  EXPECT_FALSE(working.at("agrees").get<bool>());
  // The working's 552 / 360 and the module's value are neighbouring doubles, one unit apart in the
  // last place, so even the smallest possible difference has to be reported.
  EXPECT_EQ(working.at("result").at("bits"), "0x3FF8888888888889");
  EXPECT_EQ(working.at("module_result").at("bits"), "0x3FF8888888888888");

  const ProgramRun picture =
      fnhost({"explain", "--svg", "YRDIF", "2019-01-15", "2020-07-20", "ACT/360"}, SKEWED_MODULE_DIR);
  EXPECT_EQ(picture.status, 1);
  EXPECT_NE(picture.out.find(">MISMATCH: module peloskew gives 1.5333333333333332 (status 0)</text>"),
            std::string::npos)
      << picture.out;

  // A missing result is left alone by that module, and then the two agree.
  EXPECT_EQ(fnhost({"explain", "YRDIF", ".", "2020-07-20"}, SKEWED_MODULE_DIR).status, 0);
}

TEST(Explain, BadInputGivesOneLineAndANonZeroExit) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  // Status 2 is for a command line that cannot be used: wrong options, a wrong number of arguments
  // or an unreadable date. Status 1 is for a well-formed call to a function that the modules do
  // not provide. DATDIF with two dates is refused, although YRDIF accepts that form.
  const Case cases[] = {
      {{"explain"}, 2, "explain takes [--json | --svg] FUNCTION DATE1 DATE2 [BASIS]"},
      {{"explain", "--json", "--svg", "YRDIF", "1", "2"}, 2, "explain takes --json or --svg, not both"},
      {{"explain", "--json", "YRDIF", "1"}, 2, "explain takes"},
      {{"explain", "YRDIF", "1", "2", "ACT", "extra"}, 2, "explain takes"},
      {{"explain", "DATDIF", "2019-01-15", "2020-07-20"}, 2, "DATDIF takes 3 arguments, not 2"},
      {{"explain", "YRDIF", "2019-13-01", "2020-07-20"}, 2, "DATE1: '2019-13-01' is not a date"},
      {{"explain", "YRDIF", "1", "soon"}, 2, "DATE2: 'soon' is neither"},
      {{"explain", "INTCK", "1", "2"}, 1, "provides the function INTCK"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // Errors go to the error stream alone, so a caller reading the output never gets part of a
    // working.
    EXPECT_EQ(run.out, "");
  }
  // Asking for help is not an error: the usage goes to standard output and the status is 0.
  const ProgramRun help = fnhost({"explain", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: fnhost explain", 0), 0u) << help.out;
}

}  // namespace
