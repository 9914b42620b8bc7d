#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json_output.h"
#include "refhost/call.h"
#include "refhost/registry.h"

// `fnhost explain`: the working of one call of YRDIF or DATDIF, step by step,
// as the day-count core's own evaluation reports it while it runs, with the
// dates broken down by the host, and checked bit for bit against what the
// module's entry point gives.
namespace fnhost {

// A call that explain cannot work out: the module's function is neither YRDIF
// nor DATDIF, or the host's calendar gives no date for a usable date value.
class ExplainError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExplainRequest {
  std::string date1_text;  // as given on the command line, for the heading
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
  std::string heading;   // the call as given, e.g. YRDIF(2019-01-15, 2020-07-20, "ACT/360")
  std::optional<std::string> basis;
  std::uint64_t date1_bits = 0;
  std::uint64_t date2_bits = 0;
  std::deque<ExplainStep> steps;      // a deque: a step being written stays put while later ones are added
  refhost::CallResult worked;         // the value and status the working arrives at
  refhost::CallResult module_result;  // what the module's entry point gave

  bool agrees() const noexcept { return worked.bits == module_result.bits && worked.status == module_result.status; }
};

// The functions explain knows, by the name a module gives its function.
bool can_explain(const std::string& function_name);

// Works out the call with the day-count core's own evaluation, folding the basis
// text and breaking dates down through the host record that `module` is bound
// to, as the module's stubs do, and calls the module's entry point with the
// same arguments. Throws ExplainError when the call cannot be worked out.
Explanation explain_call(const refhost::BoundFile& module, const ExplainRequest& request);

// The working as plain text, a heading and one block per step.
std::string explanation_text(const Explanation& explanation);

// The same working as one JSON object.
std::string explanation_json(const Explanation& explanation);

}  // namespace fnhost
