// The column evaluation against the modules' calls, on arbitrary inputs: a
// function, with or without a basis argument, a basis text (one the tests know
// or arbitrary bytes), then pairs of dates: raw bit patterns (NaN payloads,
// infinities, anything), usable values, and near-equal usable pairs in either
// order. Every element's bits and status from ColumnCall, one at a time and as
// a block (with the lanes the input picks, up to the processor's widest), must
// be the module's through the reference host.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "daycount/argument_checks.h"
#include "fuzz_input.h"
#include "refhost/column.h"
#include "refhost/functions.h"
#include "support/basis_texts.h"

namespace {

struct Loaded {
  refhost::BoundFunctions functions{MODULE_DIR};
};

Loaded* loaded = nullptr;

using fuzz_input::take;

[[noreturn]] void fault(const char* what, std::uint64_t date1, std::uint64_t date2) {
  std::fprintf(stderr, "column_fuzz: %s on %016llx %016llx\n", what, static_cast<unsigned long long>(date1),
               static_cast<unsigned long long>(date2));
  std::abort();
}

// A usable date value from any 64 bits: a day of the range and a fraction.
double usable_from(std::uint64_t bits) {
  const auto span = static_cast<std::uint64_t>(daycount::DATE_LIMIT - daycount::DATE_MIN);
  const double day = daycount::DATE_MIN + static_cast<double>((bits >> 8) % span);
  const std::uint8_t fraction = bits & 0xFF;
  if (fraction == 0xFF) return std::nextafter(day + 1.0, day);  // the day's last value
  return fraction >= 0x80 ? day : day + static_cast<double>(fraction) / 128.0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loaded = new Loaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto control = take<std::uint8_t>(data, size);
  const refhost::BoundFunction& function = loaded->functions[(control & 1) != 0 ? refhost::YRDIF : refhost::DATDIF];
  const bool with_basis = (control & 2) == 0;
  const refhost::column_detail::Lanes lanes[] = {refhost::column_detail::Lanes::one, refhost::column_detail::Lanes::two,
                                                 refhost::column_detail::Lanes::four};
  const refhost::column_detail::Lanes width = lanes[(control >> 3) % 3];
  std::string text;
  if ((control & 4) != 0) {
    const auto known = take<std::uint8_t>(data, size);
    text = test_support::BASIS_TEXT_CASES[known % std::size(test_support::BASIS_TEXT_CASES)].text;
  } else {
    const std::size_t length = std::min<std::size_t>(take<std::uint8_t>(data, size) * 2U, size);
    text.assign(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
  }

  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> second;
  while (size > 0) {
    const auto mode = take<std::uint8_t>(data, size);
    auto a = take<std::uint64_t>(data, size);
    auto b = take<std::uint64_t>(data, size);
    switch (mode % 4) {
      case 1:  // both usable
        a = std::bit_cast<std::uint64_t>(usable_from(a));
        b = std::bit_cast<std::uint64_t>(usable_from(b));
        break;
      case 2: {  // near-equal, either order
        const double x = usable_from(a);
        const double y = std::nextafter(x, (b & 1) != 0 ? -HUGE_VAL : HUGE_VAL);
        a = std::bit_cast<std::uint64_t>((b & 2) != 0 ? x : y);
        b = std::bit_cast<std::uint64_t>((b & 2) != 0 ? y : x);
        break;
      }
      case 3:  // one usable, one raw
        a = std::bit_cast<std::uint64_t>(usable_from(a));
        break;
      default:  // raw bit patterns
        break;
    }
    first.push_back(a);
    second.push_back(b);
  }

  refhost::BlockCall module(function, with_basis);
  refhost::ColumnCall column(function, with_basis);
  module.set_basis(text);
  column.set_basis(text);
  std::vector<std::uint64_t> results(first.size(), 0);
  std::vector<std::int32_t> statuses(first.size(), -1);
  refhost::column_detail::evaluate_block(column, width, first.data(), second.data(), first.size(), results.data(),
                                         sizeof(std::uint64_t), statuses.data());
  for (std::size_t i = 0; i < first.size(); ++i) {
    const refhost::CallResult expected = module.evaluate_bits(first[i], second[i]);
    const refhost::CallResult one = column.evaluate_bits(first[i], second[i]);
    if (one.bits != expected.bits || one.status != expected.status) fault("an element differs", first[i], second[i]);
    if (results[i] != expected.bits || statuses[i] != expected.status) {
      fault("a block's element differs", first[i], second[i]);
    }
  }
  return 0;
}
