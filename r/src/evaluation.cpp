// The package's evaluation, on plain arrays: R's dates turned into host date
// values, and the loop over elements, both through the host layer (which
// binds the module files, lays out the call and holds the rule for moments);
// what is left here is R's side: where its dates count from, its NA, and which
// results come of a basis text that names no basis. Nothing here calls R, and
// every function catches what it could throw, so no C++ exception reaches the
// C side or R.

#include "evaluation.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "refhost/calendar.h"
#include "refhost/column.h"
#include "refhost/date_text.h"
#include "refhost/explain.h"
#include "refhost/functions.h"
#include "refhost/limits.h"
#include "refhost/location.h"
#include "refhost/moment.h"

namespace {

// The process's bindings of the functions of the table: made at the first
// call and kept until the process ends (or the package's library is unloaded).
std::once_flag bind_once;
std::optional<refhost::BoundFunctions> bound;
// Its two functions, looked up once, when the files are bound.
const refhost::BoundFunction* bound_yrdif = nullptr;
const refhost::BoundFunction* bound_datdif = nullptr;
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
    bound.emplace(module_directory());
    bound_yrdif = &(*bound)[refhost::YRDIF];
    bound_datdif = &(*bound)[refhost::DATDIF];
  } catch (const std::exception& error) {
    std::snprintf(bind_failure, sizeof bind_failure, "%s", error.what());
  } catch (...) {
    std::snprintf(bind_failure, sizeof bind_failure, "the module files could not be bound");
  }
}

// The bound function of the package's number for it (enum pelo_function).
const refhost::BoundFunction& bound_function(int function) noexcept {
  return function == PELO_YRDIF ? *bound_yrdif : *bound_datdif;
}

// The host day number of 1970-01-01, from which R counts the days of a Date
// and the seconds of a POSIXct.
constexpr std::int64_t R_EPOCH_DAY = refhost::civil_day_number(1970, 1, 1);

// Whether the basis text the block's call points at names no basis of its
// function: the module is asked the same basis on two dates every basis
// counts between, host days 0 and 1 (1960-01-01 and 1960-01-02). Asked only
// where a result is missing, so kept out of the loop's way. The column
// evaluation knows it from the basis it recognised.
[[gnu::noinline]] bool names_no_basis(refhost::BlockCall& call) noexcept { return call(0.0, 1.0).missing(); }
bool names_no_basis(const refhost::ColumnCall& call) noexcept { return !call.basis().names_basis(); }

// The texts of a block, each distinct one recognised once for the column
// evaluation: R keeps one copy of each string, so equal texts come as the same
// pointer, and the last few pointers met are kept with their bases.
class BlockBases {
 public:
  explicit BlockBases(const refhost::ColumnCall& call) noexcept : call_(call) {}
  refhost::ColumnBasis operator()(const char* text, int length) noexcept {
    for (std::size_t i = 0; i < kept_; ++i) {
      if (texts_[i] == text) return bases_[i];
    }
    const std::size_t slot = next_;
    next_ = (next_ + 1) % MEMORY;
    kept_ = std::min(kept_ + 1, MEMORY);
    texts_[slot] = text;
    bases_[slot] = call_.recognise(std::string_view(text, static_cast<std::size_t>(length)));
    return bases_[slot];
  }

 private:
  static constexpr std::size_t MEMORY = 8;
  refhost::ColumnCall call_;
  const char* texts_[MEMORY] = {};
  refhost::ColumnBasis bases_[MEMORY];
  std::size_t kept_ = 0;
  std::size_t next_ = 0;
};

// Points the call at a text: the module's call borrows it, the column
// evaluation takes its basis, recognised once per text.
void set_text(refhost::BlockCall& call, BlockBases& /*bases*/, const char* text, int length) noexcept {
  call.set_basis(std::string_view(text, static_cast<std::size_t>(length)));
}
void set_text(refhost::ColumnCall& call, BlockBases& bases, const char* text, int length) noexcept {
  call.set_basis(bases(text, length));
}

// Dates are converted a chunk at a time, on the thread that evaluates them.
constexpr ptrdiff_t CHUNK = 512;

// The bit patterns of `count` dates, one per element (step 1) or one for all (0).
void bits_of(const double* dates, int step, ptrdiff_t count, std::uint64_t* bits) noexcept {
  if (step == 0) {
    std::fill(bits, bits + count, std::bit_cast<std::uint64_t>(dates[0]));
  } else {
    std::memcpy(bits, dates, static_cast<std::size_t>(count) * sizeof(double));
  }
}

template <typename Call>
ptrdiff_t evaluate(const refhost::BoundFunction& function, Call& call, ptrdiff_t count, const double* date1, int step1,
                   const double* date2, int step2, int has_basis, const char* const* basis, const int* basis_lengths,
                   int basis_step, double na, double* out, int* unknown) noexcept {
  BlockBases bases(refhost::ColumnCall(function, true));
  const bool basis_per_element = has_basis != 0 && basis_step != 0;
  if (has_basis != 0 && !basis_per_element) {
    // One NA basis for the block: every element is NA.
    if (basis[0] == nullptr) {
      std::fill(out, out + count, na);
      return 0;
    }
    set_text(call, bases, basis[0], basis_lengths[0]);
  }
  // Whether a missing result comes from the basis text rather than the dates
  // (names_no_basis). The answer is kept for the last text asked (one text for
  // the block, or a run of one text).
  const bool tell_unknown = unknown != nullptr && has_basis != 0;
  const char* asked = nullptr;
  bool asked_names_none = false;
  ptrdiff_t unknown_count = 0;
  // One basis for the whole block: the column evaluation takes the block at
  // once, into `out`, and a loop then only turns its missing values into NA.
  // (An element with an NA date gives the missing value there, whatever the
  // basis, and is not one whose basis is to blame.)
  if constexpr (std::is_same_v<Call, refhost::ColumnCall>) {
    if (!basis_per_element && count <= CHUNK) {
      std::uint64_t bits1[CHUNK];
      std::uint64_t bits2[CHUNK];
      bits_of(date1, step1, count, bits1);
      bits_of(date2, step2, count, bits2);
      call.evaluate_block(bits1, bits2, static_cast<std::size_t>(count), out, sizeof(double), nullptr);
      // Only the missing results need more: NA, and whether the basis is to blame.
      for (ptrdiff_t i = 0; i < count; ++i) {
        if (std::bit_cast<std::uint64_t>(out[i]) != frame::MISSING_VALUE_BITS) continue;
        out[i] = na;
        if (!tell_unknown || std::isnan(date1[i * step1]) || std::isnan(date2[i * step2])) continue;
        if (asked == nullptr) {
          asked = basis[0];
          asked_names_none = names_no_basis(call);
        }
        if (asked_names_none) {
          // The caller has set every mark to 0.
          ++unknown_count;
          unknown[i] = 1;
        }
      }
      return unknown_count;
    }
  }
  for (ptrdiff_t i = 0; i < count; ++i) {
    const double first = date1[i * step1];
    const double second = date2[i * step2];
    if (basis_per_element) {
      if (basis[i] == nullptr) {
        out[i] = na;
        continue;
      }
      set_text(call, bases, basis[i], basis_lengths[i]);
    }
    if (std::isnan(first) || std::isnan(second)) {
      out[i] = na;
      continue;
    }
    const refhost::CallResult result = call(first, second);
    if (!result.missing()) {
      out[i] = result.value();
      continue;
    }
    out[i] = na;
    if (!tell_unknown) continue;
    const char* text = basis[basis_per_element ? i : 0];
    if (text != asked) {
      asked = text;
      asked_names_none = names_no_basis(call);
    }
    if (asked_names_none) {
      // The caller has set every mark to 0.
      ++unknown_count;
      unknown[i] = 1;
    }
  }
  return unknown_count;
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
  // One loop per kind (and with offsets or without): the choice is made once
  // for the block. A NaN stays a NaN through the host layer's conversions.
  switch (kind) {
    case PELO_DATES:
      for (ptrdiff_t i = 0; i < count; ++i) out[i] = refhost::date_value_of_days(values[i], R_EPOCH_DAY);
      return;
    case PELO_SECONDS:
      if (offsets == nullptr) {
        for (ptrdiff_t i = 0; i < count; ++i) out[i] = refhost::date_value_of_seconds(values[i], 0.0, R_EPOCH_DAY);
      } else {
        for (ptrdiff_t i = 0; i < count; ++i) {
          out[i] = refhost::date_value_of_seconds(values[i], offsets[i], R_EPOCH_DAY);
        }
      }
      return;
    default:
      // Host day numbers are date values as they are.
      std::copy(values, values + count, out);
  }
}

extern "C" ptrdiff_t pelo_text_date_values(const char* const* texts, const int* lengths, ptrdiff_t count, double* out,
                                           char* reason, size_t reason_size) noexcept {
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

namespace {

// One date argument of a block as R's side hands it over: its values of a
// kind, with offsets or none, one per element (step 1) or one for all (0).
struct DatesIn {
  int kind;
  const double* values;
  const double* offsets;
  int step;

  // The date values of elements [at, at + count) into `out` (one for all:
  // into out[0]).
  void convert(ptrdiff_t at, ptrdiff_t count, double* out) const noexcept {
    if (step == 0) {
      pelo_date_values(kind, values, offsets, 1, out);
      return;
    }
    pelo_date_values(kind, values + at, offsets != nullptr ? offsets + at : nullptr, count, out);
  }
};

// Elements [begin, end) of a block, with a call of their own (through the
// module's entry point or through the column evaluation), their dates
// converted from R's values here, a chunk at a time.
ptrdiff_t evaluate_part(int function, bool through_modules, ptrdiff_t begin, ptrdiff_t end, const DatesIn& first,
                        const DatesIn& second, int has_basis, const char* const* basis, const int* basis_lengths,
                        int basis_step, double na, double* out, int* unknown) noexcept {
  double dates1[CHUNK];
  double dates2[CHUNK];
  ptrdiff_t marked = 0;
  // Every mark of the part 0 first, on the part's own thread; the evaluation
  // marks the elements whose basis names none.
  if (unknown != nullptr) std::fill(unknown + begin, unknown + end, 0);
  const auto run = [&](auto& call) {
    for (ptrdiff_t at = begin; at < end; at += CHUNK) {
      const ptrdiff_t count = std::min(CHUNK, end - at);
      first.convert(at, count, dates1);
      second.convert(at, count, dates2);
      const ptrdiff_t basis_at = basis_step != 0 ? at : 0;
      marked += evaluate(bound_function(function), call, count, dates1, first.step, dates2, second.step, has_basis,
                         basis + basis_at, basis_lengths + basis_at, basis_step, na, out + at,
                         unknown != nullptr ? unknown + at : nullptr);
    }
  };
  if (through_modules) {
    refhost::BlockCall call(bound_function(function), has_basis != 0);
    run(call);
  } else {
    refhost::ColumnCall call(bound_function(function), has_basis != 0);
    run(call);
  }
  return marked;
}

// Fewer elements than this per thread are not worth a thread's start.
constexpr ptrdiff_t MIN_PER_THREAD = 16384;

}  // namespace

extern "C" int pelo_max_threads(void) noexcept { return static_cast<int>(refhost::MAX_THREADS); }

extern "C" int pelo_default_threads(void) noexcept {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
  if (count < 1) count = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  return std::min(count, pelo_max_threads());
}

extern "C" ptrdiff_t pelo_evaluate(int function, ptrdiff_t count, int kind1, const double* values1,
                                   const double* offsets1, int step1, int kind2, const double* values2,
                                   const double* offsets2, int step2, int has_basis, const char* const* basis,
                                   const int* basis_lengths, int basis_step, double na, double* out, int* unknown,
                                   int through_modules, int threads) noexcept {
  const DatesIn first{kind1, values1, offsets1, step1};
  const DatesIn second{kind2, values2, offsets2, step2};
  // The parts mark the elements whose basis names none, each its own.
  int* const marks = unknown != nullptr && has_basis != 0 ? unknown : nullptr;
  // The block in parts of consecutive elements, one per thread, as many as
  // are worth a thread; each part's results are those it would have alone.
  const ptrdiff_t worth = std::max<ptrdiff_t>(1, count / MIN_PER_THREAD);
  const ptrdiff_t parts = std::clamp<ptrdiff_t>(threads, 1, std::min<ptrdiff_t>(worth, refhost::MAX_THREADS));
  const auto part = [&](ptrdiff_t k) {
    return evaluate_part(function, through_modules != 0, k * count / parts, (k + 1) * count / parts, first, second,
                         has_basis, basis, basis_lengths, basis_step, na, out, marks);
  };
  if (parts == 1) return part(0);
  std::array<ptrdiff_t, refhost::MAX_THREADS> marked{};
  std::array<std::thread, refhost::MAX_THREADS> workers;
  std::array<bool, refhost::MAX_THREADS> started{};
  for (ptrdiff_t k = 1; k < parts; ++k) {
    const auto at = static_cast<std::size_t>(k);
    try {
      workers[at] = std::thread([&part, &marked, k, at] { marked[at] = part(k); });
      started[at] = true;
    } catch (...) {
      // This thread takes the part of a thread that could not start.
    }
  }
  marked[0] = part(0);
  for (ptrdiff_t k = 1; k < parts; ++k) {
    const auto at = static_cast<std::size_t>(k);
    if (started[at]) {
      workers[at].join();
    } else {
      marked[at] = part(k);
    }
  }
  ptrdiff_t total = 0;
  for (ptrdiff_t k = 0; k < parts; ++k) total += marked[static_cast<std::size_t>(k)];
  return total;
}

extern "C" ptrdiff_t pelo_explain(const char* function, double date1, double date2, const char* basis, int basis_length,
                                  char* out, size_t size, size_t lengths[3], double* result, int* status, int* agrees,
                                  char* message, size_t message_size) noexcept {
  try {
    std::call_once(bind_once, bind_modules);
    if (!bound) {
      std::snprintf(message, message_size, "%s", bind_failure);
      return -1;
    }
    // R's NA, and any other NaN, is the host's missing value, as fnhost's "."
    // and Python's None are.
    const auto value = [](double date) {
      return std::isnan(date) ? std::bit_cast<double>(frame::MISSING_VALUE_BITS) : date;
    };
    std::optional<std::string_view> text;
    if (basis != nullptr) text = std::string_view(basis, static_cast<std::size_t>(std::max(basis_length, 0)));
    const refhost::Explanation explanation = refhost::explain_call(*bound, function, value(date1), value(date2), text);
    const std::string parts[3] = {refhost::explanation_json(explanation), refhost::explanation_text(explanation),
                                  refhost::explanation_svg(explanation)};
    std::size_t total = 0;
    for (int i = 0; i < 3; ++i) {
      lengths[i] = parts[i].size();
      total += parts[i].size();
    }
    if (out != nullptr && size >= total) {
      for (const std::string& part : parts) out = std::copy(part.begin(), part.end(), out);
    }
    *result = explanation.worked.value();
    *status = explanation.worked.status;
    *agrees = explanation.agrees() ? 1 : 0;
    return static_cast<ptrdiff_t>(total);
  } catch (const std::exception& error) {
    std::snprintf(message, message_size, "%s", error.what());
  } catch (...) {
    std::snprintf(message, message_size, "the call cannot be worked out");
  }
  return -1;
}

// The usable dates, as the modules take them: from 1 January 1582 up to, not
// including, 27 December 20000 (the package's tests hold both ends to the
// modules' results).
constexpr double FIRST_USABLE_DAY = static_cast<double>(refhost::civil_day_number(1582, 1, 1));
constexpr double FIRST_DAY_PAST_USABLE = static_cast<double>(refhost::civil_day_number(20000, 12, 27));

extern "C" int pelo_outside_usable_range(double value) noexcept {
  return !std::isnan(value) && !(value >= FIRST_USABLE_DAY && value < FIRST_DAY_PAST_USABLE);
}
