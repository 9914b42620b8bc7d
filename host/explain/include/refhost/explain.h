#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "refhost/calendar.h"
#include "refhost/call.h"
#include "refhost/functions.h"
#include "refhost/registry.h"

// The working of one call of YRDIF or DATDIF, step by step, as the day-count
// core's own evaluation reports it while it runs, with the dates broken down
// by the host the module is bound to, and checked bit for bit against what the
// module's entry point gives. One typed value: a structure per kind of step,
// holding what the core reported. Three renderers read its fields: the text,
// the JSON document and the picture; every host gives its users the same.
namespace refhost {

// A call that cannot be worked out: the function is neither YRDIF nor DATDIF,
// it does not take that many arguments, or the host's calendar gives no date
// for a usable date value.
class ExplainError : public std::runtime_error {
 public:
  enum class Kind { unknown_function, argument_count, no_calendar_date };
  ExplainError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

struct ExplainRequest {
  // The dates as the caller gave them, for the heading of the text; when
  // empty, explain_call writes the date value (date_heading_text).
  std::string date1_text;
  std::string date2_text;
  std::uint64_t date1_bits = 0;
  std::uint64_t date2_bits = 0;
  std::optional<std::string> basis;  // none: YRDIF with two arguments
};

// The bases, by the day-count core's codes.
enum class Basis : std::int32_t { thirty_360 = 1, act_act = 2, act_360 = 3, act_365 = 4, age = 5 };
const char* basis_name(Basis basis) noexcept;  // "30/360", "ACT/ACT", ...

// ---------------------------------------------------------------------------
// The steps

// The two date values, checked; date 2 is not looked at when date 1 is not usable.
struct DatesStep {
  struct Date {
    enum class Fault { none, missing_value, not_a_number, infinite, before_range, past_range };
    std::uint64_t bits = 0;
    Fault fault = Fault::none;
    std::optional<CivilDate> date;  // the host's calendar date of the value, when it gives one
    // before_range and past_range: the first usable date value, or the end of
    // the usable range, with the host's calendar date of it.
    double limit = 0.0;
    std::optional<CivilDate> limit_date;
    double value() const noexcept;
    bool usable() const noexcept { return fault == Fault::none; }
  };
  Date date1;
  std::optional<Date> date2;
};

// The basis text as the core's recogniser read it: copied and trimmed as the
// module does, folded through the host, and tried rule by rule.
struct BasisStep {
  struct Rule {
    std::int32_t number = 0;
    std::string key;
    std::string next;  // empty: the key anywhere
    Basis basis = Basis::thirty_360;
    bool tried = true;  // false: the rule exists only where the age basis does
    bool key_found = false;
    std::string after;  // the bytes after the key's first occurrence
    bool matched = false;
  };
  std::optional<std::string> given;  // none: two arguments, the age basis
  std::size_t examined_length = 0;
  std::string trimmed;
  std::optional<std::string> folded;  // once folded, before the rule after the first rules_before_fold
  std::size_t rules_before_fold = 0;
  std::vector<Rule> rules;
  std::optional<Basis> basis;  // none: the text names no basis
  std::int32_t rule = 0;       // the rule that decided, 0 when none did
};

struct OrderStep {
  bool yrdif = true;
  Basis basis = Basis::age;  // YRDIF's, which tells whether the count runs from the earlier date
  bool date1_later = false;
  bool exchanged = false;  // the count runs from date 2
  double start = 0.0;      // the date values the count runs from and to
  double end = 0.0;
  bool sign_applied() const noexcept { return basis == Basis::act_act || basis == Basis::age; }
};

// Both breakdowns, start first: the date value, the whole day the host took
// it as, and the calendar date.
struct CalendarStep {
  struct End {
    double value = 0.0;
    double loaded = 0.0;
    CivilDate date{};
  };
  End start;
  End end;
};

// The 30/360 month-end adjustments (steps 1 to 4) and what decided each.
struct Days30360Step {
  CivilDate start{};
  CivilDate end{};
  std::array<bool, 4> applied{};
  bool end_last_of_february = false;
  std::int32_t start_day_at_step_3 = 0;
  std::int32_t adjusted_start_day = 0;
  std::int32_t adjusted_end_day = 0;
  std::int32_t days = 0;
};

// Actual days as the difference of the core's day ordinals.
struct ActualDaysStep {
  CivilDate start{};
  CivilDate end{};
  std::int32_t start_ordinal = 0;
  std::int32_t end_ordinal = 0;
  std::int32_t days = 0;
};

// Age: the end points as broken down and as moved out of leap years.
struct AgeStep {
  CivilDate given_start{};
  CivilDate given_end{};
  CivilDate start{};
  CivilDate end{};
  std::int32_t e = 0;
};

// The days from the first date up to the second in common and in leap years.
struct SplitStep {
  CivilDate first{};
  CivilDate second{};
  std::int64_t common = 0;
  std::int64_t leap = 0;
  std::int32_t total = 0;
  double fraction = 0.0;
  bool yrdif = true;  // DATDIF takes the day total alone
};

// The last step: the value the working arrives at, and how.
struct ResultStep {
  struct UnusableDate {
    int date = 1;  // 1 or 2
  };
  struct NoBasis {};
  struct Divided {
    std::int32_t days = 0;
    double divisor = 0.0;
  };
  struct EqualValues {};
  struct YearFraction {
    std::int32_t sign = 1;
    double fraction = 0.0;
    std::int32_t e = 0;
    bool age = false;  // the age basis subtracts e
  };
  struct DayCount {
    std::int32_t count = 0;
    bool negated = false;
    std::int32_t result = 0;
  };
  std::variant<UnusableDate, NoBasis, Divided, EqualValues, YearFraction, DayCount> how;
  CallResult worked;
};

using ExplainStep = std::variant<DatesStep, BasisStep, OrderStep, CalendarStep, Days30360Step, ActualDaysStep, AgeStep,
                                 SplitStep, ResultStep>;

// The words of a step, shared by the renderers that show words: its fixed
// name ("dates", "basis", ...), its title and its lines. Byte runs in the
// lines (the basis text) are shown between quotes, escaped as shown_bytes
// does (ascii_only: every byte outside printable ASCII as \xNN) or with text
// in UTF-8 shown as that text and only what is not escaped.
enum class BytesShown { ascii_only, utf8_text };
const char* step_name(const ExplainStep& step) noexcept;
std::string step_title(const ExplainStep& step);
std::vector<std::string> step_lines(const ExplainStep& step, BytesShown shown);

// A bit pattern as the working shows it: 0x3FF8888888888889.
std::string bits_text(std::uint64_t bits);

// Bytes between double quotes for people: text in UTF-8 as that text, a
// control character, DEL or a byte of no well-formed UTF-8 sequence as \xNN,
// the quote and backslash escaped.
std::string shown_text(std::string_view bytes);

struct Explanation {
  std::string function;    // YRDIF or DATDIF
  std::string module;      // the module's name from its module record
  std::string date1_text;  // the dates as the heading shows them
  std::string date2_text;
  std::optional<std::string> basis;
  std::uint64_t date1_bits = 0;
  std::uint64_t date2_bits = 0;
  std::vector<ExplainStep> steps;
  CallResult worked;         // the value and status the working arrives at
  CallResult module_result;  // what the module's entry point gave

  // The same bits and the same status: +0 and -0, or two NaNs, are different
  // results however they compare as numbers.
  bool agrees() const noexcept { return worked.bits == module_result.bits && worked.status == module_result.status; }
  // The call: YRDIF(2019-01-15, 2020-07-20, "ACT/360").
  std::string heading(BytesShown shown = BytesShown::utf8_text) const;
  // The step of that kind, or nullptr.
  template <typename Step>
  const Step* find() const noexcept {
    for (const ExplainStep& step : steps) {
      if (const Step* found = std::get_if<Step>(&step)) return found;
    }
    return nullptr;
  }
};

// The functions explain knows, by the name a module gives its function.
bool can_explain(std::string_view function_name);

// A date value as the heading of a working shows it when the caller gave no
// text: "2019-01-15" for a whole day of the calendar, the date and the time of
// day for a moment within one ("2020-07-20 18:00", "2021-03-31 23:00:30.5"),
// "." for the missing value, else the number ("1e+300").
std::string date_heading_text(std::uint64_t bits);

// Works out the call with the day-count core's own evaluation, folding the basis
// text and breaking dates down through the host record that `module` is bound
// to, as the module's stubs do, and calls the module's entry point with the
// same arguments. Throws ExplainError when the call cannot be worked out.
Explanation explain_call(const BoundFile& module, const ExplainRequest& request);

// The same for a host's call of a function by name (in any case) from the
// functions it has bound, with or without a basis text: an unknown function
// or a count of arguments the function does not take is an ExplainError with
// the words of argument_count_fault.
Explanation explain_call(const BoundFunctions& functions, std::string_view function_name, double date1, double date2,
                         std::optional<std::string_view> basis);

// The working as plain text, a heading and one block per step, ending with
// the module's result and whether it agrees.
std::string explanation_text(const Explanation& explanation);

// The same working as one JSON document (ending in a newline), the same bytes
// for the same call in every host. Its lines show bytes as shown_bytes does.
std::string explanation_json(const Explanation& explanation);

// The working as a picture: an SVG 1.1 document of the span on a timeline.
std::string explanation_svg(const Explanation& explanation);

}  // namespace refhost
