// The package's evaluation, on plain arrays: the binding of the module files
// through the host layer, the conversion of R's dates into host date values by
// the host layer's rule for moments, and the loop over elements that calls the
// entry points. Nothing here calls R, and every function catches what it could
// throw, so no C++ exception reaches the C side or R.

#include "evaluation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "frame/argument_block.h"
#include "refhost/call.h"
#include "refhost/date_text.h"
#include "refhost/functions.h"
#include "refhost/location.h"
#include "refhost/moment.h"

namespace {

// The process's bindings of the two functions: made at the first call and
// kept until the process ends (or the package's library is unloaded).
struct Bound {
  refhost::BoundFunction yrdif;
  refhost::BoundFunction datdif;
};

std::once_flag bind_once;
std::optional<Bound> bound;
// Why binding failed, kept for every later call.
char bind_failure[512];

// The package's directory of module files: install.libs.R puts them in
// modules beside libs (modules/<arch> beside libs/<arch>), where this shared
// object lies, found from where the loader mapped this code.
std::filesystem::path module_directory() {
  const std::filesystem::path libs = refhost::directory_of(reinterpret_cast<const void*>(&pelo_bind));
  if (libs.filename() == "libs") return libs.parent_path() / "modules";
  return libs.parent_path().parent_path() / "modules" / libs.filename();
}

void bind_modules() noexcept {
  try {
    const std::filesystem::path directory = module_directory();
    bound.emplace(
        Bound{refhost::bind_function(refhost::YRDIF, directory), refhost::bind_function(refhost::DATDIF, directory)});
  } catch (const std::exception& error) {
    std::snprintf(bind_failure, sizeof bind_failure, "%s", error.what());
  } catch (...) {
    std::snprintf(bind_failure, sizeof bind_failure, "the module files could not be bound");
  }
}

// Days from 1960-01-01, the host's day 0, to 1970-01-01, R's.
constexpr double R_EPOCH_DAY = 3653.0;
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// The greatest double not above a + b (both finite): the rounded sum, moved
// one step down when it lies above the exact sum (the error term of Knuth's
// two-sum, exact in binary64, says which).
double sum_toward_past(double a, double b) noexcept {
  const double sum = a + b;
  if (!std::isfinite(sum)) return sum;
  const double b_part = sum - a;
  const double error = (a - (sum - b_part)) + (b - b_part);
  return error < 0.0 ? std::nextafter(sum, -INFINITY) : sum;
}

// The date value of a POSIXct moment: `seconds` since 1970-01-01 00:00 UTC
// read on a wall clock `offset` whole seconds ahead of UTC, by the host
// layer's rule. The seconds, a double, are an exact number of 2^-k seconds;
// they become ticks of that size (finer than 2^-63 s they are floored to it,
// which moves no moment across a date value: those lie on multiples of
// 2^-34 s near day 3653, the only place such small values fall).
double moment_value(double seconds, double offset) noexcept {
  if (std::isnan(seconds) || std::isnan(offset)) return NAN;
  // Beyond about 3e5 years from 1970 (1e13 s) no date is usable: any value
  // out of the range gives the missing result, so the plain quotient serves.
  if (!(std::fabs(seconds) < 1e13) || !(std::fabs(offset) < 1e7)) return (seconds + offset) / 86400.0 + R_EPOCH_DAY;
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);
  // seconds = mantissa * 2^(exponent - 53), the mantissa a whole number.
  std::int64_t mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;
  refhost::SignedTicks ticks;
  int fraction_bits = 0;
  if (shift >= 0) {
    ticks = static_cast<refhost::SignedTicks>(mantissa) << shift;
  } else {
    fraction_bits = -shift;
    if (fraction_bits > 63) {
      // Floor to 2^-63 s: an arithmetic shift rounds toward minus infinity.
      mantissa = fraction_bits - 63 >= 63 ? (mantissa < 0 ? -1 : 0) : mantissa >> (fraction_bits - 63);
      fraction_bits = 63;
    }
    ticks = mantissa;
  }
  const auto whole_offset = static_cast<refhost::SignedTicks>(static_cast<std::int64_t>(offset));
  ticks += whole_offset << fraction_bits;
  const refhost::Ticks ticks_per_day = static_cast<refhost::Ticks>(SECONDS_PER_DAY) << fraction_bits;
  return refhost::date_value_of_ticks(ticks, ticks_per_day, static_cast<std::int64_t>(R_EPOCH_DAY));
}

double date_value(int kind, double value, double offset) noexcept {
  if (std::isnan(value)) return NAN;
  switch (kind) {
    case PELO_DATES:
      return sum_toward_past(value, R_EPOCH_DAY);
    case PELO_SECONDS:
      return moment_value(value, offset);
    default:
      return value;
  }
}

}  // namespace

extern "C" int pelo_bind(char* message, size_t size) noexcept {
  try {
    std::call_once(bind_once, bind_modules);
  } catch (const std::exception& error) {
    std::snprintf(message, size, "%s", error.what());
    return 1;
  }
  if (bound) return 0;
  std::snprintf(message, size, "%s", bind_failure);
  return 1;
}

extern "C" void pelo_date_values(int kind, const double* values, const double* offsets, ptrdiff_t count,
                                 double* out) noexcept {
  for (ptrdiff_t i = 0; i < count; ++i) {
    out[i] = date_value(kind, values[i], offsets != nullptr ? offsets[i] : 0.0);
  }
}

extern "C" ptrdiff_t pelo_text_date_values(const char* const* texts, const int* lengths, ptrdiff_t count,
                                           double* out, char* reason, size_t reason_size) noexcept {
  for (ptrdiff_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) {
      out[i] = NAN;
      continue;
    }
    refhost::DateTextFault fault;
    const auto value =
        refhost::date_text_value(std::string_view(texts[i], static_cast<std::size_t>(lengths[i])), &fault);
    if (!value) {
      try {
        std::snprintf(reason, reason_size, "%s", fault.reason().c_str());
      } catch (...) {
        std::snprintf(reason, reason_size, "is not a date");
      }
      return i;
    }
    out[i] = *value;
  }
  return -1;
}

extern "C" ptrdiff_t pelo_evaluate(int function, ptrdiff_t count, const double* date1, int step1,
                                   const double* date2, int step2, int has_basis, const char* const* basis,
                                   const int* basis_lengths, int basis_step, double na, double* out,
                                   int* unknown) noexcept {
  const refhost::BoundFunction& evaluate = function == PELO_YRDIF ? bound->yrdif : bound->datdif;
  // A function that needs its basis and has none gives the missing value
  // throughout, as BoundFunction gives it for one call.
  const bool missing_basis =
      has_basis == 0 ? evaluate.row().min_arguments > 2 : basis_step == 0 && basis[0] == nullptr;
  if (missing_basis) {
    std::fill(out, out + count, na);
    return 0;
  }
  // One call laid out for the block, as hosts lay out a call once for many
  // rows: each element sets its two dates and, when the bases differ by
  // element, points the text descriptor at its own basis (borrowed, not copied).
  refhost::Call call(0.0, 0.0, has_basis != 0 ? std::optional<std::string_view>("") : std::nullopt,
                     refhost::Call::borrow_text);
  auto point_at = [&](ptrdiff_t index) noexcept {
    call.set_basis_bytes(reinterpret_cast<const unsigned char*>(basis[index]));
    call.set_basis_length(static_cast<std::int32_t>(basis_lengths[index]));
  };
  const bool basis_per_element = has_basis != 0 && basis_step != 0;
  if (has_basis != 0 && !basis_per_element) point_at(0);
  const frame::EntryPoint entry = evaluate.entry();
  // Whether a missing result comes from the basis text rather than the dates:
  // the module is asked the same basis on two dates every basis counts
  // between, host days 0 and 1 (1960-01-01 and 1960-01-02). The answer is kept
  // for the last text asked (one text for the block, or a run of one text).
  const bool tell_unknown = unknown != nullptr && has_basis != 0;
  const char* asked = nullptr;
  bool asked_names_none = false;
  ptrdiff_t unknown_count = 0;
  for (ptrdiff_t i = 0; i < count; ++i) {
    const double first = date1[i * step1];
    const double second = date2[i * step2];
    if (basis_per_element) {
      if (basis[i] == nullptr) {
        out[i] = na;
        continue;
      }
      point_at(i);
    }
    if (std::isnan(first) || std::isnan(second)) {
      out[i] = na;
      continue;
    }
    call.set_date_bits(0, std::bit_cast<std::uint64_t>(first));
    call.set_date_bits(1, std::bit_cast<std::uint64_t>(second));
    const refhost::CallResult result = call.invoke(entry);
    if (!result.missing()) {
      out[i] = result.value();
      continue;
    }
    out[i] = na;
    if (!tell_unknown) continue;
    const char* text = basis[basis_per_element ? i : 0];
    if (text != asked) {
      call.set_date_bits(0, std::bit_cast<std::uint64_t>(0.0));
      call.set_date_bits(1, std::bit_cast<std::uint64_t>(1.0));
      asked = text;
      asked_names_none = call.invoke(entry).missing();
    }
    if (asked_names_none) {
      // The marks are written only for a block that has one.
      if (unknown_count++ == 0) std::fill(unknown, unknown + count, 0);
      unknown[i] = 1;
    }
  }
  return unknown_count;
}
