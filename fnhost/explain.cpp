/*
 * Runs one explain request from start to finish: refhost works the call out, one of three
 * formatters turns the working into text, and the working's own comparison with the module settles
 * the exit status.
 */
#include "explain.h"

#include <cstdio>
#include <string>

#include "command_line.h"
#include "refhost/text_format.h"

namespace fnhost {

int write_explanation(const refhost::BoundFile& module, const refhost::ExplainRequest& request, ExplainForm form) {
  refhost::Explanation explanation;
  try {
    explanation = refhost::explain_call(module, request);
  } catch (const refhost::ExplainError& error) {
    return failure(std::string("explain: ") + error.what());
  }
  // The switch has no default: a form added to ExplainForm without a case here would leave out
  // empty and write nothing.
  std::string out;
  switch (form) {
    case ExplainForm::text:
      out = refhost::explanation_text(explanation);
      break;
    case ExplainForm::json:
      out = refhost::explanation_json(explanation);
      break;
    case ExplainForm::svg:
      out = refhost::explanation_svg(explanation);
      break;
  }
  std::fputs(out.c_str(), stdout);
  if (!explanation.agrees()) {
    return failure("explain: MISMATCH: the module gives " + refhost::result_text(explanation.module_result) +
                   " but the working gives " + refhost::result_text(explanation.worked) + "; the explanation is wrong");
  }
  return 0;
}

}  // namespace fnhost
