#pragma once

#include "command_line.h"
#include "refhost/explain.h"
#include "refhost/registry.h"

// `fnhost explain`: the host layer's working of one call, written to standard
// output as text, as its JSON document or as its picture.
namespace fnhost {

// Works the call out against `module` and writes it in `form`. Returns the
// exit status: 0, or 1 with one line on standard error when the call cannot
// be worked out or the working disagrees with the module (the working is
// written first, so that the disagreement can be seen).
int write_explanation(const refhost::BoundFile& module, const refhost::ExplainRequest& request, ExplainForm form);

}  // namespace fnhost
