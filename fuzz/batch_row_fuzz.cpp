// Feeds arbitrary lines to fnhost batch's row parsing: it must accept or give a
// one-line reason, never crash, and what it accepts must be a call the
// function can take.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch.h"
#include "text_arguments.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "batch_row_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  refhost::FunctionInfo function;
  const bool yrdif = (data[0] & 1) != 0;
  function.name = yrdif ? "YRDIF" : "DATDIF";
  function.min_arguments = yrdif ? 2 : 3;
  function.max_arguments = 3;

  fnhost::TextCall row;
  std::string error;
  if (fnhost::parse_batch_row(line, function, row, error)) {
    if (!row.has_basis && !yrdif) fault("a DATDIF row without a basis was accepted");
    // The dates it read print and read back to the same bits.
    for (std::uint64_t date : {row.date1, row.date2}) {
      const std::string text = fnhost::format_value({date, 0});
      std::string again;
      const auto back = fnhost::parse_date_argument(text, again);
      if (!std::isnan(std::bit_cast<double>(date)) && (!back || *back != date)) {
        fault("an accepted date does not print and read back");
      }
    }
  } else {
    if (error.empty()) fault("a rejected row without a reason");
    if (error.find('\n') != std::string::npos) fault("a reason of more than one line");
  }
  return 0;
}
