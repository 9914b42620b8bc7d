#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/call.h"
#include "refhost/functions.h"
#include "refhost/json.h"
#include "refhost/registry.h"

// The working of one call of YRDIF or DATDIF, step by step, as the day-count
// core's own evaluation reports it while it runs, with the dates broken down
// by the host the module is bound to, and checked bit for bit against what the
// module's entry point gives. One value, rendered as text, as a JSON document
// and as a picture; every host gives its users the same.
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

// One step of the working: its title and lines in plain words, and the same
// facts as named JSON values.
struct ExplainStep {
  std::string name;   // a fixed identifier: dates, order, basis, calendar, ...
  std::string title;  // plain words
  std::vector<std::string> lines;
  Json facts = Json::object();
};

struct Explanation {
  std::string function;  // YRDIF or DATDIF
  std::string module;    // the module's name from its module record
  std::string heading;   // the call, e.g. YRDIF(2019-01-15, 2020-07-20, "ACT/360")
  std::optional<std::string> basis;
  std::uint64_t date1_bits = 0;
  std::uint64_t date2_bits = 0;
  std::deque<ExplainStep> steps;  // a deque: a step being written stays put while later ones are added
  CallResult worked;              // the value and status the working arrives at
  CallResult module_result;       // what the module's entry point gave

  bool agrees() const noexcept { return worked.bits == module_result.bits && worked.status == module_result.status; }
  // The step of that name, or nullptr.
  const ExplainStep* step(std::string_view name) const noexcept;
};

// The functions explain knows, by the name a module gives its function.
bool can_explain(std::string_view function_name);

// A date value as the heading of a working shows it when the caller gave no
// text: "2019-01-15" for a whole day of the calendar, "." for the missing
// value, else the number ("22116.75").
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
// for the same call in every host.
std::string explanation_json(const Explanation& explanation);

// The working as a picture: an SVG 1.1 document of the span on a timeline.
std::string explanation_svg(const Explanation& explanation);

}  // namespace refhost
