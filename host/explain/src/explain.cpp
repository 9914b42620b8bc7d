#include "refhost/explain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "daycount/call_sequence.h"
#include "daycount/day_counts.h"
#include "daycount/evaluation.h"
#include "frame/argument_block.h"
#include "frame/host_calls.h"
#include "frame/host_services.h"
#include "refhost/calendar.h"
#include "refhost/text_format.h"

namespace refhost {
namespace {

using daycount::BasisCode;
using daycount::CalendarDate;

// ---------------------------------------------------------------------------
// Texts

std::string bits_text(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
  return text;
}

// A byte run in double quotes, blanks and odd bytes visible.
std::string quote_bytes(std::string_view bytes) { return shown_bytes(bytes); }

std::string signed_text(std::int32_t sign) { return sign < 0 ? "-1" : "+1"; }

// A term of an arithmetic line: negative numbers in parentheses.
std::string term(std::int64_t value) { return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value); }

const char* basis_name(BasisCode code) {
  switch (code) {
    case daycount::BASIS_30_360:
      return "30/360";
    case daycount::BASIS_ACT_ACT:
      return "ACT/ACT";
    case daycount::BASIS_ACT_360:
      return "ACT/360";
    case daycount::BASIS_ACT_365:
      return "ACT/365";
    case daycount::BASIS_AGE:
      return "AGE";
    default:
      return "none";
  }
}

std::string date_text(const CalendarDate& date) {
  return format_iso_date(CivilDate{date.year, date.month, date.day});
}

Json date_json(const CalendarDate& date) {
  return Json{{"year", date.year}, {"month", date.month}, {"day", date.day}, {"date", date_text(date)}};
}

const char* year_kind(std::int32_t year) { return daycount::is_leap_year(year) ? "leap" : "common"; }

// The host's breakdown of a date value through its two date services, each
// called through the host record as a module's stubs call it (marking the
// service group as used): the whole day the host took the value as, and the
// calendar date with each part truncated toward zero as the module truncates
// it, or none when a part is no 32-bit integer (no calendar date).
struct HostBreakdown {
  double loaded;
  std::optional<CalendarDate> date;
};

HostBreakdown host_breakdown(const frame::HostRecord& host, double value) {
  const double loaded = frame::HostService<frame::host_load_date_service>::call_through(host, value);
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  frame::HostService<frame::host_date_parts_service>::call_through(host, &year, &month, &day, loaded);
  constexpr double INT32_END = 2147483648.0;  // 2^31: a part of smaller magnitude truncates to a 32-bit integer
  for (const double part : {year, month, day}) {
    if (!(std::fabs(part) < INT32_END)) return {loaded, std::nullopt};
  }
  return {loaded, CalendarDate{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                               static_cast<std::int32_t>(day)}};
}

// A date value with the calendar date the host gives it, for showing:
// "22370 (2021-03-31)", or "22116.75 (during 2020-07-20)" for a fraction of a day.
std::string value_text(const frame::HostRecord& host, double value) {
  std::string text = number_text(value);
  const HostBreakdown parts = host_breakdown(host, value);
  if (parts.date) text += (value == std::floor(value) ? " (" : " (during ") + date_text(*parts.date) + ")";
  return text;
}

// A NaN (the missing value among them) is written as null, as JSON has no NaN.
Json result_json(const CallResult& result) {
  const bool missing = result.missing();
  return Json{{"value", result.value()},
              {"text", missing ? std::string("missing") : number_text(result.value())},
              {"missing", missing},
              {"status", result.status},
              {"bits", bits_text(result.bits)}};
}

std::string bytes_of(const unsigned char* text, std::int32_t n) {
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(std::max(n, 0)));
}

// What a rule tests, in words: "KEY" then "NEXT", or "KEY" anywhere.
std::string rule_test(const daycount::BasisRule& rule) {
  const std::string key = "\"" + std::string(rule.key) + "\"";
  if (rule.next.empty()) return key + " anywhere";
  if (rule.next == rule.key) return key + " then another " + key;
  return key + " then \"" + std::string(rule.next) + "\"";
}

// Why a rule matched or did not, from what its search found in the text.
std::string rule_reason(const daycount::BasisRule& rule, const daycount::RuleSearch& search,
                        const unsigned char* text, std::int32_t n) {
  const std::string key = "\"" + std::string(rule.key) + "\"";
  if (!search.tried) return "DATDIF has no age basis, so this rule is not tried";
  if (search.key_at < 0) return "no " + key + " in the text";
  if (rule.next.empty()) return "the text holds " + key;
  const std::int32_t rest = search.key_at + static_cast<std::int32_t>(rule.key.size());
  const std::string after = bytes_of(text + rest, n - rest);
  if (after.empty()) return "nothing follows the first " + key;
  return "the first " + key + " is followed by " + quote_bytes(after) +
         (search.matched ? ", which holds " : ", which holds no ") + "\"" + std::string(rule.next) + "\"";
}

// ---------------------------------------------------------------------------
// The working: the argument checks shown one by one, then the day-count core's
// own evaluation, whose steps the trace below writes down as they happen.

class Worker {
 public:
  Worker(const ExplainRequest& request, Explanation& out, const frame::HostRecord& host)
      : request_(request), out_(out), host_(host), is_yrdif_(out.function == YRDIF.name) {}

  void run();

  // The steps of the evaluation, as daycount::year_difference and
  // daycount::day_difference report them (see daycount::Untraced).
  void order(bool date1_later, bool exchanged, double start, double end);
  void calendar(double start, const CalendarDate& start_date, double end, const CalendarDate& end_date);
  void counted_30_360(const CalendarDate& start, const CalendarDate& end, const daycount::Adjusted30360& adjusted,
                      std::int32_t days);
  void counted_actual(const CalendarDate& start, const CalendarDate& end, std::int32_t days);
  void divided(std::int32_t days, double divisor, double value);
  void moved_out_of_leap_years(const CalendarDate& given_start, const CalendarDate& given_end,
                               const CalendarDate& start, const CalendarDate& end, std::int32_t e);
  void equal_values();
  void split(const CalendarDate& first, const CalendarDate& second, const daycount::SplitDays& days, std::int32_t total,
             double fraction);
  void year_fraction(std::int32_t sign, double fraction, std::int32_t e, double value);
  void day_count(std::int32_t count, bool negated, std::int32_t result);

  // The breakdown the evaluation asks for, through the host record; the value
  // the host loaded is kept for the calendar step.
  frame::HostDate break_down(double value);

  ExplainStep& step(std::string name, std::string title) {
    out_.steps.push_back(ExplainStep{std::move(name), std::move(title), {}, Json::object()});
    return out_.steps.back();
  }

  // The call's inputs as the core's call sequence reads them
  // (daycount::evaluate_call), each check written down as it is made.
  std::uint64_t date_bits(int index) const noexcept { return index == 0 ? request_.date1_bits : request_.date2_bits; }
  bool two_arguments() const noexcept { return !request_.basis; }
  BasisCode basis(bool accept_age);
  void date_checked(int index, std::uint64_t bits, bool usable);
  void age_by_argument_count();

 private:
  void missing(const std::string& reason);
  void write_result(double value, const std::string& arithmetic);

  const ExplainRequest& request_;
  Explanation& out_;
  const frame::HostRecord& host_;
  const bool is_yrdif_;

  std::size_t dates_step_ = 0;  // index of the step the date checks write into
  BasisCode basis_ = daycount::BASIS_NONE;
  double loaded_[2] = {0.0, 0.0};  // what the host made of the start and the end
  int breakdowns_ = 0;
};

void Worker::missing(const std::string& reason) {
  out_.worked.bits = frame::MISSING_VALUE_BITS;
  out_.worked.status = frame::STATUS_INVALID_ARGUMENT;
  ExplainStep& result = step("result", "Result");
  result.lines.push_back(result_text(out_.worked) + ": " + reason);
  result.facts["reason"] = reason;
  result.facts["worked"] = result_json(out_.worked);
}

void Worker::date_checked(int index, std::uint64_t bits, bool usable) {
  if (index == 0) {
    step("dates", "Dates");
    dates_step_ = out_.steps.size() - 1;
  }
  ExplainStep& dates = out_.steps[dates_step_];
  const std::string name = "date " + std::to_string(index + 1);
  const std::string key = "date" + std::to_string(index + 1);
  const double value = std::bit_cast<double>(bits);
  Json facts = {{"value", value}, {"bits", bits_text(bits)}};
  std::string reason;
  if (!usable) {
    if (bits == frame::MISSING_VALUE_BITS) {
      reason = "it is the missing value";
    } else if (std::isnan(value)) {
      reason = "it is not a number";
    } else if (std::isinf(value)) {
      reason = "it is infinite";
    } else if (value < daycount::DATE_MIN) {
      reason = number_text(value) + " lies before " + value_text(host_, daycount::DATE_MIN) +
               ", the first usable date value";
    } else {
      reason = number_text(value) + " is not below " + value_text(host_, daycount::DATE_LIMIT) +
               ", the end of the usable range";
    }
  }
  facts["usable"] = usable;
  if (!usable) {
    facts["reason"] = reason;
    dates.facts[key] = std::move(facts);
    dates.lines.push_back(name + " is not usable: " + reason);
    if (index == 0) {
      dates.lines.push_back("date 2 is not looked at");
      dates.facts["date2"] = nullptr;
    }
    missing(name + " is not a usable date");
    return;
  }
  dates.facts[key] = std::move(facts);
  dates.lines.push_back(name + " is " + value_text(host_, value) + ", a usable date value");
}

void Worker::age_by_argument_count() {
  basis_ = daycount::BASIS_AGE;
  ExplainStep& basis = step("basis", "Basis");
  basis.lines.push_back("two arguments: the age basis; there is no basis text");
  basis.facts = {{"given", nullptr}, {"rule", nullptr}, {"basis", "AGE"}, {"code", daycount::BASIS_AGE}};
}

// The keyword rules of the core's table, tried one by one as the core's
// recognise_by_rules reads them, which tells each rule it tries; the first that
// matches decides. (The module's recogniser comes to the same basis on every
// text: the day-count tests hold the two to each other.)
BasisCode Worker::basis(bool accept_age) {
  ExplainStep& basis = step("basis", "Basis");
  if (!request_.basis) {
    // DATDIF's call without its third argument: no text to take.
    basis.lines.push_back("there is no basis argument");
    basis.facts = {{"given", nullptr}, {"rule", nullptr}, {"basis", nullptr}, {"code", nullptr}};
    missing("there is no basis argument");
    return daycount::BASIS_NONE;
  }

  // The text goes through the same copy and trim as in the module. The call
  // holds the text, so it is never absent (which take_basis_text gives as -1).
  const Call layout(0.0, 0.0, *request_.basis);
  daycount::BasisBuffer buffer;
  const std::int32_t n = std::max(daycount::take_basis_text(&layout.text(), buffer), 0);
  const std::string& given = *request_.basis;
  const std::size_t examined = std::min<std::size_t>(given.size(), daycount::BASIS_TEXT_MAX);
  basis.lines.push_back("text given: " + quote_bytes(given) + " (" + std::to_string(given.size()) + " bytes)");
  if (examined < given.size()) {
    basis.lines.push_back("only the first " + std::to_string(daycount::BASIS_TEXT_MAX) + " bytes are looked at");
  }
  const std::string trimmed = bytes_of(buffer, n);
  if (static_cast<std::size_t>(n) < examined) {
    basis.lines.push_back("trailing blanks dropped: " + quote_bytes(trimmed) + " (" + std::to_string(n) + " bytes)");
  }
  basis.facts = {{"given", given},
                 {"given_length", given.size()},
                 {"examined_length", examined},
                 {"trimmed", trimmed},
                 {"trimmed_length", n},
                 {"folded", nullptr}};

  // Folded through the host as the module folds it.
  const auto fold = [this](unsigned char* text, std::int32_t length) { frame::fold_text_through(host_, text, length); };
  struct Watcher {
    ExplainStep& basis;
    Json rules = Json::array();
    int decided_rule = 0;
    void folded(const unsigned char* text, std::int32_t length) {
      basis.lines.push_back("folded to uppercase: " + quote_bytes(bytes_of(text, length)));
      basis.facts["folded"] = bytes_of(text, length);
    }
    void tried(const daycount::BasisRule& rule, const daycount::RuleSearch& search, const unsigned char* text,
               std::int32_t length) {
      const std::string test = rule_test(rule);
      const std::string why = rule_reason(rule, search, text, length);
      std::string line = "rule " + std::to_string(rule.number) + ", " + test + ": " + why;
      if (search.matched) {
        line += std::string(": ") + basis_name(rule.basis);
        decided_rule = rule.number;
      }
      basis.lines.push_back(line);
      rules.push_back({{"rule", rule.number}, {"test", test}, {"matched", search.matched}, {"reason", why}});
    }
  } watcher{basis};
  daycount::BasisBuffer text;
  std::memcpy(text, buffer, static_cast<std::size_t>(n));
  const BasisCode decided = daycount::recognise_by_rules(text, n, accept_age, fold, watcher);

  basis.facts["rules"] = std::move(watcher.rules);
  basis.facts["rule"] = watcher.decided_rule == 0 ? Json(nullptr) : Json(watcher.decided_rule);
  basis.facts["basis"] = decided == daycount::BASIS_NONE ? Json(nullptr) : Json(basis_name(decided));
  basis.facts["code"] = decided == daycount::BASIS_NONE ? Json(nullptr) : Json(static_cast<int>(decided));
  if (decided == daycount::BASIS_NONE) {
    basis.lines.push_back("no rule matches: the text names no basis");
    missing("the basis text names no basis");
    return daycount::BASIS_NONE;
  }
  basis_ = decided;
  return decided;
}

void Worker::order(bool date1_later, bool exchanged, double start, double end) {
  ExplainStep& order = step("order", "Order and sign");
  if (!is_yrdif_) {
    order.lines.push_back(date1_later
                              ? "date 1 is later than date 2: the count runs from date 2 (the earlier) to date 1, "
                                "and is negated at the end"
                              : "date 1 is not later than date 2: the count runs from date 1 to date 2");
    order.facts = {{"date1_later", date1_later}, {"negate", date1_later}, {"start", start}, {"end", end}};
    return;
  }
  const bool runs_forward = basis_ == daycount::BASIS_ACT_ACT || basis_ == daycount::BASIS_AGE;
  const std::string name = basis_name(basis_);
  if (!date1_later) {
    order.lines.push_back("date 1 is not later than date 2: sign +1; the count runs from date 1 to date 2");
  } else if (exchanged) {
    order.lines.push_back("date 1 is later than date 2: sign -1");
    order.lines.push_back(name +
                          " counts from the earlier date: the count runs from date 2 to date 1, and the "
                          "sign is applied at the end");
  } else {
    order.lines.push_back("date 1 is later than date 2: sign -1");
    order.lines.push_back(name +
                          " counts from date 1 to date 2 as given: the count comes out negative by "
                          "itself, and the sign is not applied");
  }
  order.facts = {{"date1_later", date1_later},  {"sign", date1_later ? -1 : 1}, {"exchanged", exchanged},
                 {"sign_applied", runs_forward}, {"start", start},              {"end", end}};
}

frame::HostDate Worker::break_down(double value) {
  const HostBreakdown parts = host_breakdown(host_, value);
  // The host's calendar has a date for every usable date value; a host that
  // gave none would leave nothing to explain.
  if (!parts.date) {
    throw ExplainError(ExplainError::Kind::no_calendar_date,
                       "the host's calendar gives no date for " + number_text(value));
  }
  loaded_[breakdowns_++ % 2] = parts.loaded;
  return {parts.date->year, parts.date->month, parts.date->day};
}

// The host's breakdown of both dates, start first, each part truncated toward
// zero, as the module does it.
void Worker::calendar(double start, const CalendarDate& start_date, double end, const CalendarDate& end_date) {
  ExplainStep& dates = step("calendar", "Calendar dates from the host");
  const std::pair<const char*, double> ends[2] = {{"start", start}, {"end", end}};
  const CalendarDate* found[2] = {&start_date, &end_date};
  for (int i = 0; i < 2; ++i) {
    const auto [name, value] = ends[i];
    std::string line = std::string(name) + ": " + number_text(value);
    if (loaded_[i] != value) line += ", which the host takes as day " + number_text(loaded_[i]) + ",";
    line += " is " + date_text(*found[i]);
    dates.lines.push_back(line);
    Json facts = date_json(*found[i]);
    facts["value"] = value;
    facts["loaded"] = loaded_[i];
    dates.facts[name] = std::move(facts);
  }
}

// The 30/360 month-end adjustments in their order, as the core's
// adjust_30_360 applied them and reports them, with what decided each.
void Worker::counted_30_360(const CalendarDate& start, const CalendarDate& end,
                            const daycount::Adjusted30360& adjusted, std::int32_t days) {
  ExplainStep& step_30_360 =
      step("days_30_360", "30/360 day count from " + date_text(start) + " to " + date_text(end));
  std::vector<std::string>& lines = step_30_360.lines;
  const std::int32_t d1 = adjusted.start_day;
  const std::int32_t d2 = adjusted.end_day;
  Json applied = Json::array();
  for (int rule = 1; rule <= 4; ++rule) {
    if (adjusted.applied[rule - 1]) applied.push_back(rule);
  }

  if (adjusted.applied[0]) {
    lines.push_back("both dates are on the last day of February: the end day " + std::to_string(end.day) +
                    " becomes 30");
  } else if (adjusted.end_last_of_february) {
    lines.push_back("the end is on the last day of February but the start is not: the end day stays " +
                    std::to_string(end.day));
  }
  if (adjusted.applied[1]) {
    lines.push_back("the start is on the last day of February (" + std::to_string(start.year) + " is a " +
                    year_kind(start.year) + " year): the start day " + std::to_string(start.day) + " becomes 30");
  }
  const std::int32_t start_day_seen = adjusted.start_day_at_step_3;
  if (adjusted.applied[2]) {
    lines.push_back("the end is on the 31st and the start day is " + std::to_string(start_day_seen) +
                    ": the end day 31 becomes 30");
  } else if (end.day == 31 && !adjusted.applied[0]) {
    lines.push_back("the end is on the 31st but the start day is " + std::to_string(start_day_seen) +
                    ", not 30 or 31: the end day stays 31");
  }
  if (adjusted.applied[3]) lines.push_back("the start is on the 31st: the start day 31 becomes 30");
  if (lines.empty()) lines.push_back("no month-end adjustment applies");

  lines.push_back("days = 360 * (" + std::to_string(end.year) + " - " + term(std::int64_t{start.year}) + ") + 30 * (" +
                  std::to_string(end.month) + " - " + std::to_string(start.month) + ") + (" + std::to_string(d2) +
                  " - " + std::to_string(d1) + ") = " + std::to_string(days));
  step_30_360.facts = {{"start_day", start.day}, {"end_day", end.day},         {"adjustments", std::move(applied)},
                       {"adjusted_start_day", d1}, {"adjusted_end_day", d2}, {"days", days}};
}

// Actual days as the difference of the two day ordinals, which is how the
// core's actual_days counts them: the ordinals shown are the core's own.
void Worker::counted_actual(const CalendarDate& start, const CalendarDate& end, std::int32_t days) {
  ExplainStep& actual = step("actual_days", "Actual days from " + date_text(start) + " to " + date_text(end));
  const std::int32_t first = daycount::day_ordinal(start.year, start.month, start.day);
  const std::int32_t second = daycount::day_ordinal(end.year, end.month, end.day);
  actual.lines.push_back("day ordinal of " + date_text(start) + ": " + std::to_string(first));
  actual.lines.push_back("day ordinal of " + date_text(end) + ": " + std::to_string(second));
  actual.lines.push_back("days = " + std::to_string(second) + " - " + std::to_string(first) + " = " +
                         std::to_string(days));
  actual.facts = {{"start_ordinal", first}, {"end_ordinal", second}, {"days", days}};
}

void Worker::divided(std::int32_t days, double divisor, double value) {
  write_result(value, std::to_string(days) + " / " + number_text(divisor) + " = " + number_text(value));
}

// Age: the end points as the host gave them and as the core moved them out of
// leap years.
void Worker::moved_out_of_leap_years(const CalendarDate& given_start, const CalendarDate& given_end,
                                     const CalendarDate& start, const CalendarDate& end, std::int32_t e) {
  ExplainStep& age = step("age_adjustment", "Age adjustment");
  auto shown = [&](const CalendarDate& before, const CalendarDate& after, const char* name, const char* direction) {
    if (before == after) {
      age.lines.push_back(std::to_string(before.year) + " is a common year: the " + name + " stays " +
                          date_text(before));
      return;
    }
    const bool leap_day = before.day != after.day;
    age.lines.push_back(std::to_string(before.year) + " is a leap year: the " + name + " moves a year " + direction +
                        ", " + date_text(before) + " becomes " + date_text(after) +
                        (leap_day ? " (29 February becomes 28 February)" : ""));
  };
  shown(given_start, start, "start", "back");
  shown(given_end, end, "end", "on");
  age.lines.push_back("e = " + std::to_string(e) + ", the number of end points moved");
  age.facts = {{"start", date_json(given_start)},
               {"end", date_json(given_end)},
               {"moved_start", date_json(start)},
               {"moved_end", date_json(end)},
               {"e", e}};
}

// Only YRDIF reports equal values: under actual/actual and age they make no
// split. DATDIF counts them as actual days like any other pair.
void Worker::equal_values() {
  write_result(0.0, "start and end are the same date value: the result is 0 (a positive zero), with no split");
}

// The days from the first date up to the second by the kind of year each lies
// in, as the core's split counts them: C days in common years and L in leap
// years, the day total and the year fraction f = C / 365 + L / 366.
void Worker::split(const CalendarDate& first, const CalendarDate& second, const daycount::SplitDays& split_days,
                   std::int32_t total, double fraction) {
  ExplainStep& days = step("split", "Actual/actual split from " + date_text(first) + " up to " + date_text(second));
  const std::int64_t common = split_days.common;
  const std::int64_t leap = split_days.leap;
  days.lines.push_back("days in common years C = " + std::to_string(common) + ", in leap years L = " +
                       std::to_string(leap) + "; in all " + std::to_string(total));
  days.facts = {{"common_days", common}, {"leap_days", leap},           {"total", total},
                {"fraction", fraction},  {"first", date_json(first)}, {"second", date_json(second)}};
  // DATDIF takes the day total alone.
  if (!is_yrdif_) return;
  days.lines.push_back("f = C / 365 + L / 366 = " + std::to_string(common) + " / 365 + " + std::to_string(leap) +
                       " / 366 = " + number_text(static_cast<double>(common) / 365.0) + " + " +
                       number_text(static_cast<double>(leap) / 366.0) + " = " + number_text(fraction));
}

void Worker::year_fraction(std::int32_t sign, double fraction, std::int32_t e, double value) {
  // The age basis subtracts the e end points it moved; actual/actual moves none.
  if (basis_ == daycount::BASIS_AGE) {
    write_result(value, "sign * (f - e) = " + signed_text(sign) + " * (" + number_text(fraction) + " - " +
                            std::to_string(e) + ") = " + number_text(value));
  } else {
    write_result(value, "sign * f = " + signed_text(sign) + " * " + number_text(fraction) + " = " + number_text(value));
  }
}

void Worker::day_count(std::int32_t count, bool negated, std::int32_t result) {
  std::string arithmetic = "days = " + std::to_string(count);
  if (negated) arithmetic += "; date 1 is the later, so the count is negated: " + std::to_string(result);
  write_result(static_cast<double>(result), arithmetic);
}

// The last step of every path of the evaluation, told the value it returns.
void Worker::write_result(double value, const std::string& arithmetic) {
  ExplainStep& result = step("result", "Result");
  result.lines.push_back(arithmetic);
  result.facts = {{"arithmetic", arithmetic},
                  {"worked", result_json({std::bit_cast<std::uint64_t>(value), frame::STATUS_OK})}};
}

// The working's result is what the core's call sequence returns, as in the
// module: the same steps in the same order, this worker giving the inputs and
// writing each step down.
void Worker::run() {
  std::uint64_t slot = 0;
  const std::int32_t status = is_yrdif_
                                  ? daycount::evaluate_call<daycount::Function::year_difference>(*this, &slot, *this)
                                  : daycount::evaluate_call<daycount::Function::day_difference>(*this, &slot, *this);
  out_.worked = {slot, status};
}

}  // namespace

bool can_explain(std::string_view function_name) { return function_name == YRDIF.name || function_name == DATDIF.name; }

const ExplainStep* Explanation::step(std::string_view name) const noexcept {
  for (const ExplainStep& each : steps) {
    if (each.name == name) return &each;
  }
  return nullptr;
}

std::string date_heading_text(std::uint64_t bits) {
  if (bits == frame::MISSING_VALUE_BITS) return ".";
  const double value = std::bit_cast<double>(bits);
  if (daycount::is_usable_date(bits) && value == std::floor(value)) {
    if (const std::optional<CivilDate> date = civil_date(static_cast<std::int64_t>(value))) {
      return format_iso_date(*date);
    }
  }
  return number_text(value);
}

Explanation explain_call(const BoundFile& bound, const ExplainRequest& request) {
  const Module& module = bound.module();
  const FunctionInfo& function = module.function();
  if (!can_explain(function.name)) {
    throw ExplainError(ExplainError::Kind::unknown_function, "explain knows YRDIF and DATDIF, not " + function.name);
  }
  const frame::ModuleRecord& record = module.module_record();

  Explanation out;
  out.function = function.name;
  out.module = std::string(record.module_name, strnlen(record.module_name, sizeof record.module_name));
  out.basis = request.basis;
  out.date1_bits = request.date1_bits;
  out.date2_bits = request.date2_bits;
  const std::string date1 = request.date1_text.empty() ? date_heading_text(request.date1_bits) : request.date1_text;
  const std::string date2 = request.date2_text.empty() ? date_heading_text(request.date2_bits) : request.date2_text;
  out.heading = function.name + "(" + date1 + ", " + date2 +
                (request.basis ? ", " + quote_bytes(*request.basis) : std::string()) + ")";

  Worker(request, out, *bound.host().record()).run();

  Call call(std::bit_cast<double>(request.date1_bits), std::bit_cast<double>(request.date2_bits),
            request.basis ? std::optional<std::string_view>(*request.basis) : std::nullopt, Call::borrow_text);
  // The dates go in as the exact bit patterns given.
  call.set_date_bits(0, request.date1_bits);
  call.set_date_bits(1, request.date2_bits);
  out.module_result = call.invoke(function.entry);
  return out;
}

Explanation explain_call(const BoundFunctions& functions, std::string_view function_name, double date1,
                         double date2, std::optional<std::string_view> basis) {
  const BoundFunction* function = functions.find(function_name);
  if (function == nullptr) {
    throw ExplainError(ExplainError::Kind::unknown_function,
                       "explain knows YRDIF and DATDIF, not " + shown_bytes(function_name, '"', 40));
  }
  const std::size_t count = basis ? 3 : 2;
  if (const std::optional<std::string> fault = argument_count_fault(function->row(), count)) {
    throw ExplainError(ExplainError::Kind::argument_count, *fault);
  }
  ExplainRequest request;
  request.date1_bits = std::bit_cast<std::uint64_t>(date1);
  request.date2_bits = std::bit_cast<std::uint64_t>(date2);
  if (basis) request.basis = std::string(*basis);
  return explain_call(function->file(), request);
}

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading + " in module " + explanation.module + "\n";
  for (const ExplainStep& step : explanation.steps) {
    text += "\n" + step.title + "\n";
    for (const std::string& line : step.lines) text += "  " + line + "\n";
  }
  text += "  module " + explanation.module + " gives " + result_text(explanation.module_result);
  if (explanation.agrees()) {
    text += ": the same bits, " + bits_text(explanation.module_result.bits) + "\n";
  } else {
    text += ", bits " + bits_text(explanation.module_result.bits) + "\n";
    text += "  MISMATCH: the working gives " + result_text(explanation.worked) + ", bits " +
            bits_text(explanation.worked.bits) + "; this explanation is wrong\n";
  }
  return text;
}

std::string explanation_json(const Explanation& explanation) {
  Json steps = Json::array();
  for (const ExplainStep& step : explanation.steps) {
    // The step's facts follow its words at the same level.
    steps.push_back({{"step", step.name}, {"title", step.title}, {"lines", step.lines}, {"facts", step.facts}});
  }
  const Json document = {
      {"function", explanation.function},
      {"module", explanation.module},
      {"call",
       {{"date1", std::bit_cast<double>(explanation.date1_bits)},
        {"date2", std::bit_cast<double>(explanation.date2_bits)},
        {"basis", explanation.basis ? Json(*explanation.basis) : Json(nullptr)}}},
      {"steps", std::move(steps)},
      {"result", result_json(explanation.worked)},
      {"module_result", result_json(explanation.module_result)},
      {"agrees", explanation.agrees()},
  };
  return json_text(document) + "\n";
}

}  // namespace refhost
