/*
 * Works out one YRDIF or DATDIF call by running the day-count core's evaluation on a Worker, which
 * hands over the call's inputs and appends one typed step to the Explanation for each thing the
 * core reports. The module's entry point is then called with the same date bits and basis text,
 * and both results are kept so that they can be compared bit for bit. The second half turns the
 * steps into words through visitors over the step variant, which the plain-text renderer at the
 * end puts together. Order matters: the basis has to be known before the order step is written,
 * and dates have to be broken down before the calendar step.
 */
#include "refhost/explain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "daycount/call_sequence.h"
#include "daycount/day_counts.h"
#include "daycount/evaluation.h"
#include "frame/argument_block.h"
#include "frame/host_calls.h"
#include "frame/host_services.h"
#include "refhost/json.h"
#include "refhost/text_format.h"
#include "words.h"

namespace refhost {
namespace {

using daycount::BasisCode;
using daycount::CalendarDate;

// basis_of converts by a bare cast, so the two enumerations have to keep the same numbers; if
// either is renumbered the build stops here instead of naming the wrong basis.
static_assert(static_cast<int>(Basis::thirty_360) == daycount::BASIS_30_360 &&
              static_cast<int>(Basis::act_act) == daycount::BASIS_ACT_ACT &&
              static_cast<int>(Basis::act_360) == daycount::BASIS_ACT_360 &&
              static_cast<int>(Basis::act_365) == daycount::BASIS_ACT_365 &&
              static_cast<int>(Basis::age) == daycount::BASIS_AGE);

// Basis has no enumerator for BASIS_NONE, so the recogniser's answer is compared with BASIS_NONE
// before it is converted.
Basis basis_of(BasisCode code) { return static_cast<Basis>(code); }

CivilDate civil(const CalendarDate& date) { return {date.year, date.month, date.day}; }

// ---------------------------------------------------------------------------
// The working: the argument checks shown one by one, then the day-count core's
// own evaluation, whose steps the trace below records as they happen.

// The host's breakdown of a date value through its two date services, each
// called through the host record as a module's stubs call it (marking the
// service group as used): the whole day the host took the value as, and the
// calendar date with each part truncated toward zero as the module truncates
// it, or none when a part is no 32-bit integer (no calendar date).
struct HostBreakdown {
  double loaded;
  std::optional<CivilDate> date;
};

// The second service is given the whole day that the first one returned, not the raw value, so the
// order of the two calls is fixed. Both results are returned because the calendar step shows the
// day the host used beside the value it was given.
HostBreakdown host_breakdown(const frame::HostRecord& host, double value) {
  const double loaded = frame::HostService<frame::host_load_date_service>::call_through(host, value);
  double year = 0.0;
  double month = 0.0;
  double day = 0.0;
  frame::HostService<frame::host_date_parts_service>::call_through(host, &year, &month, &day, loaded);
  constexpr double INT32_END = 2147483648.0;  // 2^31: a part of smaller magnitude truncates to a 32-bit integer
  // The test is written as a negated "less than" so that a NaN part fails it as well. It has to
  // come before the casts below, since converting an out-of-range double to an integer is
  // undefined in C++. A part of 2147483647.5 passes and truncates to 2147483647; 2147483648.0
  // gives no date.
  for (const double part : {year, month, day}) {
    if (!(std::fabs(part) < INT32_END)) return {loaded, std::nullopt};
  }
  return {loaded,
          CivilDate{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)}};
}

// Copies the bytes, so the string stays valid when the buffer is folded or goes out of scope. A
// negative length gives an empty string.
std::string bytes_of(const unsigned char* text, std::int32_t n) {
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(std::max(n, 0)));
}

// Plays two parts in one evaluation: the core asks it for the dates, the basis and the calendar
// breakdown, and reports each step back to it. The input methods leave basis_ and loaded_ behind
// for the reporting methods to read. It holds references to the request, the Explanation and the
// host record, so all three have to outlive it.
class Worker {
 public:
  // is_yrdif_ is taken from out.function, so the caller has to fill in that name before
  // constructing the worker.
  Worker(const ExplainRequest& request, Explanation& out, const frame::HostRecord& host)
      : request_(request), out_(out), host_(host), is_yrdif_(out.function == YRDIF.name) {}

  void run();

  // The steps of the evaluation, as daycount::year_difference and
  // daycount::day_difference report them (see daycount::Untraced).
  void order(bool date1_later, bool exchanged, double start, double end) {
    // Reads basis_, which basis() or age_by_argument_count() has set by the time the core compares
    // the dates; the words of this step depend on it.
    out_.steps.push_back(OrderStep{is_yrdif_, basis_of(basis_), date1_later, exchanged, start, end});
  }
  void calendar(double start, const CalendarDate& start_date, double end, const CalendarDate& end_date) {
    // loaded() finds the day that break_down noted for each value, so the step shows the day the
    // evaluation worked from.
    out_.steps.push_back(CalendarStep{{start, loaded(start), civil(start_date)}, {end, loaded(end), civil(end_date)}});
  }
  void counted_30_360(const CalendarDate& start, const CalendarDate& end, const daycount::Adjusted30360& adjusted,
                      std::int32_t days) {
    out_.steps.push_back(
        Days30360Step{civil(start),
                      civil(end),
                      {adjusted.applied[0], adjusted.applied[1], adjusted.applied[2], adjusted.applied[3]},
                      adjusted.end_last_of_february,
                      adjusted.start_day_at_step_3,
                      adjusted.start_day,
                      adjusted.end_day,
                      days});
  }
  // The day ordinals shown are the core's own, whose difference actual_days is.
  void counted_actual(const CalendarDate& start, const CalendarDate& end, std::int32_t days) {
    out_.steps.push_back(ActualDaysStep{civil(start), civil(end),
                                        daycount::day_ordinal(start.year, start.month, start.day),
                                        daycount::day_ordinal(end.year, end.month, end.day), days});
  }
  // Like equal_values, year_fraction and day_count, this closes the working with a ResultStep;
  // out_.worked itself is filled in by run() from what the core returns.
  void divided(std::int32_t days, double divisor, double value) { result(ResultStep::Divided{days, divisor}, value); }
  void moved_out_of_leap_years(const CalendarDate& given_start, const CalendarDate& given_end,
                               const CalendarDate& start, const CalendarDate& end, std::int32_t e) {
    out_.steps.push_back(AgeStep{civil(given_start), civil(given_end), civil(start), civil(end), e});
  }
  // Only YRDIF reports equal values: under actual/actual and age they make no
  // split. DATDIF counts them as actual days like any other pair.
  void equal_values() { result(ResultStep::EqualValues{}, 0.0); }
  void split(const CalendarDate& first, const CalendarDate& second, const daycount::SplitDays& days, std::int32_t total,
             double fraction) {
    out_.steps.push_back(SplitStep{civil(first), civil(second), days.common, days.leap, total, fraction, is_yrdif_});
  }
  void year_fraction(std::int32_t sign, double fraction, std::int32_t e, double value) {
    // The age flag picks the formula that is shown: sign * (f - e) under the age basis, sign * f
    // under actual/actual.
    result(ResultStep::YearFraction{sign, fraction, e, basis_ == daycount::BASIS_AGE}, value);
  }
  void day_count(std::int32_t count, bool negated, std::int32_t value) {
    // Each 32-bit integer is exact as a double, so the conversion does not change the count.
    result(ResultStep::DayCount{count, negated, value}, static_cast<double>(value));
  }

  // The breakdown the evaluation asks for, through the host record; the whole
  // day the host took each value as is kept for the calendar step.
  frame::HostDate break_down(double value);

  // The call's inputs as the core's call sequence reads them
  // (daycount::evaluate_call), each check written down as it is made.
  std::uint64_t date_bits(int index) const noexcept { return index == 0 ? request_.date1_bits : request_.date2_bits; }
  // The argument count follows from whether the basis is present at all, not from its length: a
  // text of no bytes is still a third argument.
  bool two_arguments() const noexcept { return !request_.basis; }
  BasisCode basis(bool accept_age);
  void date_checked(int index, std::uint64_t bits, bool usable);
  void age_by_argument_count();

 private:
  // Keeps the value as bits, so the sign of a zero survives into the step: -0.0 is stored as
  // 0x8000000000000000 and does not become equal to +0.0. The status is OK here because the two
  // missing() overloads handle the calls that give no number.
  template <typename How>
  void result(How how, double value) {
    out_.steps.push_back(ResultStep{how, {std::bit_cast<std::uint64_t>(value), frame::STATUS_OK}});
  }
  void missing(ResultStep::UnusableDate how);
  void missing(ResultStep::NoBasis how);
  double loaded(double value) const;

  const ExplainRequest& request_;
  Explanation& out_;
  const frame::HostRecord& host_;
  const bool is_yrdif_;

  // Moved into the steps once, by date_checked; its date2 stays empty when date 1 stops the call.
  DatesStep dates_;  // the dates as they are checked, until they make their step
  // Stays at BASIS_NONE until a basis has been decided, and is read afterwards by order() and
  // year_fraction().
  BasisCode basis_ = daycount::BASIS_NONE;
  // Two equal dates leave two entries with the same bits; the lookup takes the first.
  std::vector<std::pair<std::uint64_t, double>> loaded_;  // each value broken down, by its bits, and the host's day
};

// Overloaded on the reason, which becomes the last step of the working. The step gets its own copy
// of the missing result, because run() later overwrites out_.worked with what the call sequence
// returned.
void Worker::missing(ResultStep::UnusableDate how) {
  out_.worked = CallResult::missing_result();
  out_.steps.push_back(ResultStep{how, out_.worked});
}

void Worker::missing(ResultStep::NoBasis how) {
  out_.worked = CallResult::missing_result();
  out_.steps.push_back(ResultStep{how, out_.worked});
}

// Each date as the call sequence checks it, date 1 first; the dates make one
// step, written when date 2 has been checked or date 1 was not usable.
void Worker::date_checked(int index, std::uint64_t bits, bool usable) {
  DatesStep::Date date;
  date.bits = bits;
  const double value = std::bit_cast<double>(bits);
  using Fault = DatesStep::Date::Fault;
  if (!usable) {
    // The exact bit pattern is compared before the NaN test, so the missing value keeps its own
    // wording even if its pattern is also a NaN.
    if (bits == frame::MISSING_VALUE_BITS) {
      date.fault = Fault::missing_value;
    } else if (std::isnan(value)) {
      date.fault = Fault::not_a_number;
    } else if (std::isinf(value)) {
      date.fault = Fault::infinite;
    } else {
      // NaN and the infinities have been dealt with above, so this is a plain comparison of finite
      // numbers. What is not below DATE_MIN must have failed at the upper end, where the limit
      // itself is already outside the range.
      date.fault = value < daycount::DATE_MIN ? Fault::before_range : Fault::past_range;
      date.limit = value < daycount::DATE_MIN ? daycount::DATE_MIN : daycount::DATE_LIMIT;
      // The limit's date is there for the words alone; when the host gives none, the limit is
      // shown as a bare number.
      date.limit_date = host_breakdown(host_, date.limit).date;
    }
  } else {
    // A host that gives no date does not stop the call at this point: the field stays empty, and
    // break_down throws if the evaluation goes on to need the date.
    date.date = host_breakdown(host_, value).date;
  }
  if (index == 0) {
    dates_.date1 = date;
  } else {
    dates_.date2 = date;
  }
  // The dates step has to be written before the result step that missing() adds, so that the
  // working reads in order. The condition holds once per call: on an unusable date 1, or on date 2
  // whatever its state. The index counts from 0 and the shown number from 1, so index 1 is
  // reported as date 2.
  if (index == 1 || !usable) out_.steps.push_back(std::move(dates_));
  if (!usable) missing(ResultStep::UnusableDate{index + 1});
}

// YRDIF's call of two arguments: the age basis, with no text to read.
void Worker::age_by_argument_count() {
  // Has to be set although no text is read, because order() and year_fraction() look here to learn
  // that the age basis applies. In the step, given stays empty, which the words take as the
  // two-argument call.
  basis_ = daycount::BASIS_AGE;
  BasisStep basis;
  basis.basis = Basis::age;
  out_.steps.push_back(std::move(basis));
}

// The keyword rules of the core's table, tried one by one as the core's
// recognise_by_rules reads them, which tells each rule it tries; the first that
// matches decides. (The module's recogniser comes to the same basis on every
// text: the day-count tests hold the two to each other.)
BasisCode Worker::basis(bool accept_age) {
  BasisStep basis;
  if (!request_.basis) {
    // A call without its basis argument has no text to take (YRDIF's comes
    // through age_by_argument_count; DATDIF takes no such call).
    out_.steps.push_back(std::move(basis));
    missing(ResultStep::NoBasis{});
    return daycount::BASIS_NONE;
  }

  // The text goes through the same copy and trim as in the module. The call
  // holds the text, so it is never absent (which take_basis_text gives as -1).
  const Call layout(0.0, 0.0, *request_.basis);
  daycount::BasisBuffer buffer;
  const std::int32_t n = std::max(daycount::take_basis_text(&layout.text(), buffer), 0);
  basis.given = *request_.basis;
  // Kept beside the trimmed text so that the words can tell two kinds of shortening apart: bytes
  // beyond the limit that were not looked at, and trailing blanks that were looked at and dropped.
  basis.examined_length = std::min<std::size_t>(basis.given->size(), daycount::BASIS_TEXT_MAX);
  // Has to be copied before the rules run, since folding rewrites its text in place.
  basis.trimmed = bytes_of(buffer, n);

  // Folded through the host as the module folds it.
  const auto fold = [this](unsigned char* text, std::int32_t length) { frame::fold_text_through(host_, text, length); };
  // Receives the recogniser's reports and writes them into the step being built. It refers to the
  // local step, so that step may be moved away only after the recogniser has returned.
  struct Watcher {
    BasisStep& basis;
    void folded(const unsigned char* text, std::int32_t length) {
      basis.folded = bytes_of(text, length);
      // Marks where the folding happened among the rules: with two rules tried so far this is 2,
      // and the words put the folded text between the second and the third rule.
      basis.rules_before_fold = basis.rules.size();
    }
    void tried(const daycount::BasisRule& rule, const daycount::RuleSearch& search, const unsigned char* text,
               std::int32_t length) {
      BasisStep::Rule shown;
      shown.number = rule.number;
      shown.key = std::string(rule.key);
      shown.next = std::string(rule.next);
      shown.basis = basis_of(rule.basis);
      shown.tried = search.tried;
      // A negative position means that the key was not found; after then stays empty, and
      // key_found tells this apart from a key at the very end of the text.
      shown.key_found = search.key_at >= 0;
      if (shown.key_found) {
        // The first byte behind the key. A key of 3 bytes found at position 4 of a 9-byte text
        // gives rest = 7, and after holds the last 2 bytes.
        const std::int32_t rest = search.key_at + static_cast<std::int32_t>(rule.key.size());
        shown.after = bytes_of(text + rest, length - rest);
      }
      shown.matched = search.matched;
      // Left at 0 when no rule matches, which is how a text that names no basis is recorded.
      if (search.matched) basis.rule = rule.number;
      basis.rules.push_back(std::move(shown));
    }
  } watcher{basis};
  daycount::BasisBuffer text;
  // The rules work on a second buffer, so the folding does not touch the trimmed original. Just n
  // bytes are copied and the rest of the buffer is not initialised, so every reader has to keep to
  // the length.
  std::memcpy(text, buffer, static_cast<std::size_t>(n));
  const BasisCode decided = daycount::recognise_by_rules(text, n, accept_age, fold, watcher);
  if (decided != daycount::BASIS_NONE) basis.basis = basis_of(decided);
  // Written before the test for failure, so that a text naming no basis still shows each rule it
  // was tried against, followed by the missing result.
  out_.steps.push_back(std::move(basis));
  if (decided == daycount::BASIS_NONE) {
    missing(ResultStep::NoBasis{});
    return daycount::BASIS_NONE;
  }
  basis_ = decided;
  return decided;
}

// Gives the core its calendar date and notes the host's whole day under the bits of the value,
// where loaded() looks it up when the calendar step is written.
frame::HostDate Worker::break_down(double value) {
  const HostBreakdown parts = host_breakdown(host_, value);
  // The host's calendar has a date for every usable date value; a host that
  // gave none would leave nothing to explain.
  if (!parts.date) {
    // The exception leaves through the core's evaluation and explain_call, so the caller gets no
    // half-filled Explanation.
    throw ExplainError(ExplainError::Kind::no_calendar_date,
                       "the host's calendar gives no date for " + number_text(value));
  }
  loaded_.emplace_back(std::bit_cast<std::uint64_t>(value), parts.loaded);
  return {parts.date->year, parts.date->month, parts.date->day};
}

double Worker::loaded(double value) const {
  // Compared as bits rather than as numbers, so that +0 and -0 count as different values and each
  // finds its own entry.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  for (const auto& [broken_down, day] : loaded_) {
    if (broken_down == bits) return day;
  }
  return host_breakdown(host_, value).loaded;  // never reached: the core breaks down what it reports
}

// The working's result is what the core's call sequence returns, as in the
// module: the same steps in the same order, this worker giving the inputs and
// writing each step down.
void Worker::run() {
  // Receives the bits of the result. The worker is passed twice, once as the source of the inputs
  // and once as the listener to the steps; the function is a template argument, hence the two
  // separate calls.
  std::uint64_t slot = 0;
  const std::int32_t status = is_yrdif_
                                  ? daycount::evaluate_call<daycount::Function::year_difference>(*this, &slot, *this)
                                  : daycount::evaluate_call<daycount::Function::day_difference>(*this, &slot, *this);
  // Replaces what missing() may have stored, so the working's result is the core's own answer and
  // not one put together from the steps.
  out_.worked = {slot, status};
}

// ---------------------------------------------------------------------------
// The words of the steps

std::string signed_text(std::int32_t sign) { return sign < 0 ? "-1" : "+1"; }

// A term of an arithmetic line: negative numbers in parentheses.
std::string term(std::int64_t value) { return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value); }

std::string date_text(const CivilDate& date) { return format_iso_date(date); }

// Asks the core's own leap-year rule, so the words cannot disagree with the count.
const char* year_kind(std::int32_t year) { return daycount::is_leap_year(year) ? "leap" : "common"; }

// A date value with the calendar date the host gives it: "22370 (2021-03-31)",
// or "22116.75 (during 2020-07-20)" for a fraction of a day.
std::string value_text(double value, const std::optional<CivilDate>& date) {
  std::string text = number_text(value);
  if (date) text += (value == std::floor(value) ? " (" : " (during ") + date_text(*date) + ")";
  return text;
}

std::string quoted(std::string_view bytes, BytesShown shown) {
  return shown == BytesShown::ascii_only ? shown_bytes(bytes) : shown_text(bytes);
}

using words::date_reason;
using words::result_reason;
using words::rule_reason;
using words::rule_test;

// Visitor with one overload for each kind of step. A new alternative in ExplainStep needs one
// here, in StepTitle and in StepName, or the std::visit calls no longer compile.
struct StepWords {
  BytesShown shown;

  std::vector<std::string> operator()(const DatesStep& step) const {
    std::vector<std::string> lines;
    const auto add = [&](const DatesStep::Date& date, int number) {
      const std::string name = "date " + std::to_string(number);
      if (date.usable()) {
        lines.push_back(name + " is " + value_text(date.value(), date.date) + ", a usable date value");
      } else {
        lines.push_back(name + " is not usable: " + date_reason(date));
      }
    };
    add(step.date1, 1);
    if (step.date2) {
      add(*step.date2, 2);
    } else {
      lines.push_back("date 2 is not looked at");
    }
    return lines;
  }

  std::vector<std::string> operator()(const BasisStep& step) const {
    if (!step.given) return {"two arguments: the age basis; there is no basis text"};
    std::vector<std::string> lines;
    const std::string& given = *step.given;
    lines.push_back("text given: " + quoted(given, shown) + " (" + std::to_string(given.size()) + " bytes)");
    if (step.examined_length < given.size()) {
      lines.push_back("only the first " + std::to_string(daycount::BASIS_TEXT_MAX) + " bytes are looked at");
    }
    // Compared with the examined length and not with the given one, or a text cut at the limit
    // would be reported as having lost blanks. A 9-byte text within the limit that ends in two
    // blanks has examined_length 9 and a trimmed size of 7.
    if (step.trimmed.size() < step.examined_length) {
      lines.push_back("trailing blanks dropped: " + quoted(step.trimmed, shown) + " (" +
                      std::to_string(step.trimmed.size()) + " bytes)");
    }
    // Runs one position past the last rule, so that a folding reported after the last rule still
    // gets its line; the break below then stops before rules[i] is read out of bounds.
    for (std::size_t i = 0; i <= step.rules.size(); ++i) {
      if (step.folded && i == step.rules_before_fold) {
        lines.push_back("folded to uppercase: " + quoted(*step.folded, shown));
      }
      if (i == step.rules.size()) break;
      const BasisStep::Rule& rule = step.rules[i];
      std::string line =
          "rule " + std::to_string(rule.number) + ", " + rule_test(rule) + ": " + rule_reason(rule, shown);
      if (rule.matched) line += std::string(": ") + basis_name(rule.basis);
      lines.push_back(std::move(line));
    }
    if (!step.basis) lines.push_back("no rule matches: the text names no basis");
    return lines;
  }

  std::vector<std::string> operator()(const OrderStep& step) const {
    // DATDIF has no sign factor: the count runs from the earlier date, and the whole-day total is
    // negated at the end if date 1 was the later.
    if (!step.yrdif) {
      return {step.date1_later ? "date 1 is later than date 2: the count runs from date 2 (the earlier) to date 1, "
                                 "and is negated at the end"
                               : "date 1 is not later than date 2: the count runs from date 1 to date 2"};
    }
    if (!step.date1_later) return {"date 1 is not later than date 2: sign +1; the count runs from date 1 to date 2"};
    const std::string name = basis_name(step.basis);
    // With a later date 1, the bases split two ways: those that count from the earlier date need
    // the sign put back at the end, while for the others the days are already negative and a sign
    // would turn them positive again.
    if (step.exchanged) {
      return {"date 1 is later than date 2: sign -1",
              name +
                  " counts from the earlier date: the count runs from date 2 to date 1, and the sign is applied "
                  "at the end"};
    }
    return {"date 1 is later than date 2: sign -1",
            name +
                " counts from date 1 to date 2 as given: the count comes out negative by itself, and the sign is "
                "not applied"};
  }

  std::vector<std::string> operator()(const CalendarStep& step) const {
    std::vector<std::string> lines;
    for (const auto& [name, end] : {std::pair{"start", &step.start}, std::pair{"end", &step.end}}) {
      std::string line = std::string(name) + ": " + number_text(end->value);
      // The commas enclose a clause that is left out when the host took the value as it stands. A
      // value of 22116.75 loaded as 22116 reads "start: 22116.75, which the host takes as day
      // 22116, is 2020-07-20".
      if (end->loaded != end->value) line += ", which the host takes as day " + number_text(end->loaded) + ",";
      lines.push_back(line + " is " + date_text(end->date));
    }
    return lines;
  }

  std::vector<std::string> operator()(const Days30360Step& step) const {
    std::vector<std::string> lines;
    const CivilDate& start = step.start;
    const CivilDate& end = step.end;
    // The adjustments are told in the order they were made, because a later one depends on the
    // days the earlier ones left. The cases where the end day stays as it is get a line too, since
    // a reader may expect a change there.
    if (step.applied[0]) {
      lines.push_back("both dates are on the last day of February: the end day " + std::to_string(end.day) +
                      " becomes 30");
    } else if (step.end_last_of_february) {
      lines.push_back("the end is on the last day of February but the start is not: the end day stays " +
                      std::to_string(end.day));
    }
    if (step.applied[1]) {
      lines.push_back("the start is on the last day of February (" + std::to_string(start.year) + " is a " +
                      year_kind(start.year) + " year): the start day " + std::to_string(start.day) + " becomes 30");
    }
    // The end-day rule looks at the start day after the February adjustment, not at the calendar
    // day. From 2021-02-28 to 2021-03-31 the start day is already 30 here, so the end day 31
    // becomes 30 as well and the count is 30 * (3 - 2) + (30 - 30) = 30.
    const std::int32_t start_day_seen = step.start_day_at_step_3;
    if (step.applied[2]) {
      lines.push_back("the end is on the 31st and the start day is " + std::to_string(start_day_seen) +
                      ": the end day 31 becomes 30");
    } else if (end.day == 31 && !step.applied[0]) {
      // From 15 January to 31 March of one year the end day stays 31, and the count is 30 * (3 -
      // 1) + (31 - 15) = 76.
      lines.push_back("the end is on the 31st but the start day is " + std::to_string(start_day_seen) +
                      ", not 30 or 31: the end day stays 31");
    }
    if (step.applied[3]) lines.push_back("the start is on the 31st: the start day 31 becomes 30");
    if (lines.empty()) lines.push_back("no month-end adjustment applies");
    // Uses the original years and months with the adjusted days, since the adjustments touch
    // nothing but the day numbers. From 2019-01-15 to 2020-07-20: 360 * 1 + 30 * 6 + 5 = 545.
    lines.push_back("days = 360 * (" + std::to_string(end.year) + " - " + term(std::int64_t{start.year}) +
                    ") + 30 * (" + std::to_string(end.month) + " - " + std::to_string(start.month) + ") + (" +
                    std::to_string(step.adjusted_end_day) + " - " + std::to_string(step.adjusted_start_day) +
                    ") = " + std::to_string(step.days));
    return lines;
  }

  std::vector<std::string> operator()(const ActualDaysStep& step) const {
    // The difference is end minus start, so it comes out negative when the count runs from the
    // later date to the earlier one.
    return {"day ordinal of " + date_text(step.start) + ": " + std::to_string(step.start_ordinal),
            "day ordinal of " + date_text(step.end) + ": " + std::to_string(step.end_ordinal),
            "days = " + std::to_string(step.end_ordinal) + " - " + std::to_string(step.start_ordinal) + " = " +
                std::to_string(step.days)};
  }

  std::vector<std::string> operator()(const AgeStep& step) const {
    std::vector<std::string> lines;
    const auto shown_end = [&](const CivilDate& before, const CivilDate& after, const char* name,
                               const char* direction) {
      // An end point that did not move lies in a common year, so comparing the dates is enough to
      // choose the sentence.
      if (before == after) {
        lines.push_back(std::to_string(before.year) + " is a common year: the " + name + " stays " + date_text(before));
        return;
      }
      // Moving by a year keeps month and day except for 29 February, so a changed day number
      // identifies that case: a start of 2020-02-29 becomes 2019-02-28, and an end of 2020-02-29
      // becomes 2021-02-28.
      const bool leap_day = before.day != after.day;
      lines.push_back(std::to_string(before.year) + " is a leap year: the " + name + " moves a year " + direction +
                      ", " + date_text(before) + " becomes " + date_text(after) +
                      (leap_day ? " (29 February becomes 28 February)" : ""));
    };
    // The start moves back and the end moves on, so each move lengthens the span by a year; e
    // counts those years, and the result step takes them off again.
    shown_end(step.given_start, step.start, "start", "back");
    shown_end(step.given_end, step.end, "end", "on");
    lines.push_back("e = " + std::to_string(step.e) + ", the number of end points moved");
    return lines;
  }

  std::vector<std::string> operator()(const SplitStep& step) const {
    std::vector<std::string> lines = {"days in common years C = " + std::to_string(step.common) +
                                      ", in leap years L = " + std::to_string(step.leap) + "; in all " +
                                      std::to_string(step.total)};
    // The fraction weighs each day by the length of its own year. From 2019-01-15 up to 2020-07-20
    // there are 351 days in 2019 and 201 in 2020, 552 in all, and f = 351 / 365 + 201 / 366, about
    // 1.5108.
    if (step.yrdif) {
      lines.push_back("f = C / 365 + L / 366 = " + std::to_string(step.common) + " / 365 + " +
                      std::to_string(step.leap) + " / 366 = " + number_text(static_cast<double>(step.common) / 365.0) +
                      " + " + number_text(static_cast<double>(step.leap) / 366.0) + " = " + number_text(step.fraction));
    }
    return lines;
  }

  std::vector<std::string> operator()(const ResultStep& step) const {
    const std::string value = number_text(step.worked.value());
    return std::visit(
        [&](const auto& how) -> std::vector<std::string> {
          using How = std::decay_t<decltype(how)>;
          if constexpr (std::is_same_v<How, ResultStep::UnusableDate> || std::is_same_v<How, ResultStep::NoBasis>) {
            return {result_text(step.worked) + ": " + result_reason(step)};
          } else if constexpr (std::is_same_v<How, ResultStep::Divided>) {
            // With 552 days and a divisor of 360 the value is 1.5333..., whose bits are
            // 0x3FF8888888888889.
            return {std::to_string(how.days) + " / " + number_text(how.divisor) + " = " + value};
          } else if constexpr (std::is_same_v<How, ResultStep::EqualValues>) {
            // The zero is called positive because agreement is judged by bits, where -0 would be a
            // different result.
            return {"start and end are the same date value: the result is 0 (a positive zero), with no split"};
          } else if constexpr (std::is_same_v<How, ResultStep::YearFraction>) {
            // The age basis subtracts the e end points it moved; actual/actual moves none.
            if (how.age) {
              return {"sign * (f - e) = " + signed_text(how.sign) + " * (" + number_text(how.fraction) + " - " +
                      std::to_string(how.e) + ") = " + value};
            }
            return {"sign * f = " + signed_text(how.sign) + " * " + number_text(how.fraction) + " = " + value};
          } else {
            std::string arithmetic = "days = " + std::to_string(how.count);
            // count is the total before the sign and result the one after it: a count of 5 with
            // date 1 later is shown as 5 and then negated to -5.
            if (how.negated) {
              arithmetic += "; date 1 is the later, so the count is negated: " + std::to_string(how.result);
            }
            return {arithmetic};
          }
        },
        step.how);
  }
};

struct StepTitle {
  std::string operator()(const DatesStep&) const { return "Dates"; }
  std::string operator()(const BasisStep&) const { return "Basis"; }
  std::string operator()(const OrderStep&) const { return "Order and sign"; }
  std::string operator()(const CalendarStep&) const { return "Calendar dates from the host"; }
  std::string operator()(const Days30360Step& step) const {
    return "30/360 day count from " + date_text(step.start) + " to " + date_text(step.end);
  }
  std::string operator()(const ActualDaysStep& step) const {
    return "Actual days from " + date_text(step.start) + " to " + date_text(step.end);
  }
  std::string operator()(const AgeStep&) const { return "Age adjustment"; }
  std::string operator()(const SplitStep& step) const {
    return "Actual/actual split from " + date_text(step.first) + " up to " + date_text(step.second);
  }
  std::string operator()(const ResultStep&) const { return "Result"; }
};

// These names are the fixed identifiers of the steps, unlike the titles, which may carry dates.
// They are string literals, so the returned pointers stay valid and nothing has to be freed.
struct StepName {
  const char* operator()(const DatesStep&) const { return "dates"; }
  const char* operator()(const BasisStep&) const { return "basis"; }
  const char* operator()(const OrderStep&) const { return "order"; }
  const char* operator()(const CalendarStep&) const { return "calendar"; }
  const char* operator()(const Days30360Step&) const { return "days_30_360"; }
  const char* operator()(const ActualDaysStep&) const { return "actual_days"; }
  const char* operator()(const AgeStep&) const { return "age_adjustment"; }
  const char* operator()(const SplitStep&) const { return "split"; }
  const char* operator()(const ResultStep&) const { return "result"; }
};

}  // namespace

namespace words {

std::string date_reason(const DatesStep::Date& date) {
  using Fault = DatesStep::Date::Fault;
  switch (date.fault) {
    case Fault::none:
      return "";
    case Fault::missing_value:
      return "it is the missing value";
    case Fault::not_a_number:
      return "it is not a number";
    case Fault::infinite:
      return "it is infinite";
    case Fault::before_range:
      return number_text(date.value()) + " lies before " + value_text(date.limit, date.limit_date) +
             ", the first usable date value";
    case Fault::past_range:
      // Worded as "not below" because the limit is exclusive: a value equal to it is refused too.
      return number_text(date.value()) + " is not below " + value_text(date.limit, date.limit_date) +
             ", the end of the usable range";
  }
  return "";
}

// What a rule tests, in words: "KEY" then "NEXT", or "KEY" anywhere.
std::string rule_test(const BasisStep::Rule& rule) {
  const std::string key = "\"" + rule.key + "\"";
  if (rule.next.empty()) return key + " anywhere";
  // Spelled out because a rule may look for the same word twice, and a plain "then" with the same
  // word might read as a slip.
  if (rule.next == rule.key) return key + " then another " + key;
  return key + " then \"" + rule.next + "\"";
}

// Why a rule matched or did not, from what its search found in the text.
std::string rule_reason(const BasisStep::Rule& rule, BytesShown shown) {
  const std::string key = "\"" + rule.key + "\"";
  // Has to be tested first: a rule that was not tried has no key found either, and would otherwise
  // be explained by a key missing from the text.
  if (!rule.tried) return "DATDIF has no age basis, so this rule is not tried";
  if (!rule.key_found) return "no " + key + " in the text";
  // Comes before the test on what follows the key, since a rule without a second word matches even
  // when the key ends the text.
  if (rule.next.empty()) return "the text holds " + key;
  if (rule.after.empty()) return "nothing follows the first " + key;
  return "the first " + key + " is followed by " + quoted(rule.after, shown) +
         (rule.matched ? ", which holds " : ", which holds no ") + "\"" + rule.next + "\"";
}

bool failed(const ResultStep& result) noexcept {
  return std::holds_alternative<ResultStep::UnusableDate>(result.how) ||
         std::holds_alternative<ResultStep::NoBasis>(result.how);
}

std::string result_reason(const ResultStep& result) {
  // Meaningful for the two alternatives that failed() accepts; anything that is not an unusable
  // date is worded as a missing basis, so callers ask failed() first.
  if (const auto* date = std::get_if<ResultStep::UnusableDate>(&result.how)) {
    return "date " + std::to_string(date->date) + " is not a usable date";
  }
  return "the basis text names no basis";
}

}  // namespace words

const char* basis_name(Basis basis) noexcept {
  switch (basis) {
    case Basis::thirty_360:
      return "30/360";
    case Basis::act_act:
      return "ACT/ACT";
    case Basis::act_360:
      return "ACT/360";
    case Basis::act_365:
      return "ACT/365";
    case Basis::age:
      return "AGE";
  }
  // Reached for a value that has no enumerator, which a cast from a number can produce.
  return "none";
}

std::string bits_text(std::uint64_t bits) {
  char text[24];
  // Padded to 16 digits so that patterns line up and leading zeros show; "0x", the digits and the
  // terminator take 19 of the 24 bytes.
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
  return text;
}

double DatesStep::Date::value() const noexcept { return std::bit_cast<double>(bits); }

const char* step_name(const ExplainStep& step) noexcept { return std::visit(StepName{}, step); }
std::string step_title(const ExplainStep& step) { return std::visit(StepTitle{}, step); }
std::vector<std::string> step_lines(const ExplainStep& step, BytesShown shown) {
  return std::visit(StepWords{shown}, step);
}

// As shown_bytes, with each well-formed UTF-8 sequence of a character that is
// no control character passed as it is.
std::string shown_text(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence_length(bytes, at);
      // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
      const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
      if (length > 0 && !control) {
        text.append(bytes, at, length);
        // The loop adds the last step itself: a 3-byte sequence at position 4 moves at to 6 here
        // and to 7 for the next round.
        at += length - 1;
        continue;
      }
    }
    // Takes ASCII bytes, bytes of no valid sequence and C1 controls, one byte at a time. After the
    // C2 of a control is escaped, its second byte is a lone continuation byte on the next round
    // and is escaped too.
    append_shown_byte(text, c, '"');
  }
  return text + "\"";
}

std::string Explanation::heading(BytesShown shown) const {
  // The basis alone is quoted and escaped; the date texts go in as they are. Without a basis the
  // heading shows two arguments.
  return function + "(" + date1_text + ", " + date2_text + (basis ? ", " + quoted(*basis, shown) : std::string()) + ")";
}

// Compares the exact spelling, as a module record's function name is expected to have it; the
// lookup by name further down has already found the function by then.
bool can_explain(std::string_view function_name) { return function_name == YRDIF.name || function_name == DATDIF.name; }

std::string date_heading_text(std::uint64_t bits) {
  if (bits == frame::MISSING_VALUE_BITS) return ".";
  const double value = std::bit_cast<double>(bits);
  if (!daycount::is_usable_date(bits)) return number_text(value);
  const double day = std::floor(value);
  // Uses the host layer's own calendar and not a bound host, so a heading can be made from the
  // bits alone.
  const std::optional<CivilDate> date = civil_date(static_cast<std::int64_t>(day));
  if (!date) return number_text(value);
  std::string text = format_iso_date(*date);
  if (value == day) return text;
  // The time of day to the microsecond, as the fraction of the day gives it
  // (a moment just before midnight stays within its day).
  constexpr std::int64_t MICROSECONDS_PER_DAY = 86400LL * 1000000;
  // For 22116.75 the fraction .75 gives 64800000000 microseconds, that is 64800 seconds, shown as
  // 18:00. Without the upper bound, a fraction that rounds up to a whole day would print as 24:00.
  const std::int64_t micros = std::min<std::int64_t>(
      std::llround((value - day) * static_cast<double>(MICROSECONDS_PER_DAY)), MICROSECONDS_PER_DAY - 1);
  const std::int64_t seconds = micros / 1000000;
  const std::int64_t fraction = micros % 1000000;
  char time[40];
  std::snprintf(time, sizeof time, " %02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60));
  text += time;
  // Seconds are left out for a whole minute, but a fraction brings them back even when they are
  // zero, as in 18:00:00.5.
  if (seconds % 60 != 0 || fraction != 0) {
    std::snprintf(time, sizeof time, ":%02lld", static_cast<long long>(seconds % 60));
    text += time;
  }
  if (fraction != 0) {
    std::snprintf(time, sizeof time, ".%06lld", static_cast<long long>(fraction));
    std::string digits = time;
    // Turns ".500000" into ".5". The fraction is not zero here, so at least one digit remains
    // behind the point.
    digits.erase(digits.find_last_not_of('0') + 1);
    text += digits;
  }
  return text;
}

Explanation explain_call(const BoundFile& bound, const ExplainRequest& request) {
  const Module& module = bound.module();
  const FunctionInfo& function = module.function();
  // Checked before anything is run, because the worker treats each name other than YRDIF as
  // DATDIF.
  if (!can_explain(function.name)) {
    throw ExplainError(ExplainError::Kind::unknown_function, "explain knows YRDIF and DATDIF, not " + function.name);
  }
  const frame::ModuleRecord& record = module.module_record();

  Explanation out;
  out.function = function.name;
  // The name sits in a fixed-size field that may be full to its last byte, so its length is
  // bounded by the field instead of relying on a terminator.
  out.module = std::string(record.module_name, strnlen(record.module_name, sizeof record.module_name));
  out.basis = request.basis;
  out.date1_bits = request.date1_bits;
  out.date2_bits = request.date2_bits;
  out.date1_text = request.date1_text.empty() ? date_heading_text(request.date1_bits) : request.date1_text;
  out.date2_text = request.date2_text.empty() ? date_heading_text(request.date2_bits) : request.date2_text;

  // Fills in the steps and out.worked. It runs before the module is called, so an ExplainError
  // thrown here leaves the entry point uncalled.
  Worker(request, out, *bound.host().record()).run();

  // An absent basis is passed on as absent, so the module sees the same number of arguments as the
  // worker did. The text is a view of the request's string, which lives until this function
  // returns.
  Call call(std::bit_cast<double>(request.date1_bits), std::bit_cast<double>(request.date2_bits),
            request.basis ? std::optional<std::string_view>(*request.basis) : std::nullopt, Call::borrow_text);
  // The dates go in as the exact bit patterns given.
  call.set_date_bits(0, request.date1_bits);
  call.set_date_bits(1, request.date2_bits);
  // Stored beside out.worked and not merged with it; a difference is no error here but is left for
  // agrees() and the renderers to report.
  out.module_result = call.invoke(function.entry);
  return out;
}

Explanation explain_call(const BoundFunctions& functions, std::string_view function_name, double date1, double date2,
                         std::optional<std::string_view> basis) {
  const BoundFunction* function = functions.find(function_name);
  if (function == nullptr) {
    throw ExplainError(ExplainError::Kind::unknown_function,
                       "explain knows YRDIF and DATDIF, not " + shown_bytes(function_name, '"', 40));
  }
  const std::size_t count = basis ? 3 : 2;
  // The count is checked against the bound function's own row before a request is built, so a call
  // with the wrong number of arguments reaches neither the core nor the module.
  if (const std::optional<std::string> fault = argument_count_fault(function->row(), count)) {
    throw ExplainError(ExplainError::Kind::argument_count, *fault);
  }
  ExplainRequest request;
  request.date1_bits = std::bit_cast<std::uint64_t>(date1);
  request.date2_bits = std::bit_cast<std::uint64_t>(date2);
  // Copied into the request, so the caller's view has to last no longer than this call. The date
  // texts stay empty, which makes the heading write the dates from their bits.
  if (basis) request.basis = std::string(*basis);
  return explain_call(function->file(), request);
}

// ---------------------------------------------------------------------------
// The text renderer

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading() + " in module " + explanation.module + "\n";
  for (const ExplainStep& step : explanation.steps) {
    text += "\n" + step_title(step) + "\n";
    for (const std::string& line : step_lines(step, BytesShown::utf8_text)) text += "  " + line + "\n";
  }
  // Follows the last step's lines with the same indent and no blank line, so the module's answer
  // reads as part of the result block.
  text += "  module " + explanation.module + " gives " + result_text(explanation.module_result);
  if (explanation.agrees()) {
    text += ": the same bits, " + bits_text(explanation.module_result.bits) + "\n";
  } else {
    text += ", bits " + bits_text(explanation.module_result.bits) + "\n";
    // Both bit patterns are printed, because two results that differ in their bits may still look
    // alike as numbers.
    text += "  MISMATCH: the working gives " + result_text(explanation.worked) + ", bits " +
            bits_text(explanation.worked.bits) + "; this explanation is wrong\n";
  }
  return text;
}

}  // namespace refhost
