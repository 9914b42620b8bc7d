#include "array_loop.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "refhost/calendar.h"
#include "refhost/call.h"
#include "refhost/moment.h"

namespace pelo {
namespace {

// Day number of 1970-01-01, the epoch of datetime64 (checked against the host's
// calendar by the tests).
constexpr std::int64_t UNIX_EPOCH_DAY = 3653;
constexpr std::int64_t NOT_A_TIME = std::numeric_limits<std::int64_t>::min();
constexpr double MISSING = std::bit_cast<double>(frame::MISSING_VALUE_BITS);

// Ticks per day of the units finer than a day; the two finest do not fit an int64.
__extension__ using Wide = __int128;
constexpr Wide ticks_per_day(DateUnit unit) {
  switch (unit) {
    case DateUnit::hours:
      return 24;
    case DateUnit::minutes:
      return 24 * 60;
    case DateUnit::seconds:
      return 86400;
    case DateUnit::milliseconds:
      return Wide{86400} * 1000;
    case DateUnit::microseconds:
      return Wide{86400} * 1000 * 1000;
    case DateUnit::nanoseconds:
      return Wide{86400} * 1000 * 1000 * 1000;
    case DateUnit::picoseconds:
      return Wide{86400} * 1000 * 1000 * 1000 * 1000;
    case DateUnit::femtoseconds:
      return Wide{86400} * 1000 * 1000 * 1000 * 1000 * 1000;
    case DateUnit::attoseconds:
      return Wide{86400} * 1000 * 1000 * 1000 * 1000 * 1000 * 1000;
    default:
      return 1;
  }
}

// A sub-day unit whose ticks per day fit an int64 (hours to picoseconds): the
// days and the ticks into the day taken in 64-bit arithmetic (the remainder
// never negative, with no overflow at the ends of the int64 range), then the
// host layer's rule for moments.
template <std::int64_t PER_DAY>
double from_ticks(std::int64_t ticks) noexcept {
  std::int64_t days = ticks / PER_DAY;
  std::int64_t rest = ticks % PER_DAY;
  if (rest < 0) {
    rest += PER_DAY;
    days -= 1;
  }
  return refhost::date_value(days + UNIX_EPOCH_DAY, static_cast<refhost::Ticks>(rest), PER_DAY);
}

// The first day of a year counted from 1970, through the host's calendar.
double first_day_of(std::int64_t years_from_1970, std::int32_t month) noexcept {
  constexpr std::int64_t beyond_calendar = 100000;  // more years than the calendar spans
  if (years_from_1970 < -beyond_calendar || years_from_1970 > beyond_calendar) return MISSING;
  const auto day = refhost::day_number({static_cast<std::int32_t>(1970 + years_from_1970), month, 1});
  return day ? static_cast<double>(*day) : MISSING;
}

// Converts `count` dates of one unit, `stride` bytes apart, to argument bits.
template <DateUnit UNIT>
void convert_block(const unsigned char* at, std::ptrdiff_t stride, std::size_t count, std::uint64_t* bits) noexcept {
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    if constexpr (UNIT == DateUnit::day_number) {
      double value;
      std::memcpy(&value, at, sizeof value);
      bits[i] = day_number_bits(value);
    } else {
      std::int64_t ticks;
      std::memcpy(&ticks, at, sizeof ticks);
      bits[i] = std::bit_cast<std::uint64_t>(day_number_of(ticks, UNIT));
    }
  }
}

using BlockConverter = void (*)(const unsigned char*, std::ptrdiff_t, std::size_t, std::uint64_t*) noexcept;

BlockConverter converter_for(DateUnit unit) noexcept {
  switch (unit) {
    case DateUnit::day_number:
      return &convert_block<DateUnit::day_number>;
    case DateUnit::years:
      return &convert_block<DateUnit::years>;
    case DateUnit::months:
      return &convert_block<DateUnit::months>;
    case DateUnit::weeks:
      return &convert_block<DateUnit::weeks>;
    case DateUnit::days:
      return &convert_block<DateUnit::days>;
    case DateUnit::hours:
      return &convert_block<DateUnit::hours>;
    case DateUnit::minutes:
      return &convert_block<DateUnit::minutes>;
    case DateUnit::seconds:
      return &convert_block<DateUnit::seconds>;
    case DateUnit::milliseconds:
      return &convert_block<DateUnit::milliseconds>;
    case DateUnit::microseconds:
      return &convert_block<DateUnit::microseconds>;
    case DateUnit::nanoseconds:
      return &convert_block<DateUnit::nanoseconds>;
    case DateUnit::picoseconds:
      return &convert_block<DateUnit::picoseconds>;
    case DateUnit::femtoseconds:
      return &convert_block<DateUnit::femtoseconds>;
    case DateUnit::attoseconds:
      return &convert_block<DateUnit::attoseconds>;
  }
  return nullptr;
}

// A walk over the elements [begin, end) of the shape in C order, keeping one
// pointer per operand.
class Walk {
 public:
  static constexpr int OPERANDS = 3;

  Walk(const std::vector<std::ptrdiff_t>& shape, const Operand* const (&operands)[OPERANDS], std::size_t begin) noexcept
      : shape_(shape), operands_(operands) {
    std::size_t rest = begin;
    for (std::size_t d = shape.size(); d-- > 0;) {
      const auto extent = static_cast<std::size_t>(shape[d]);
      index_[d] = static_cast<std::ptrdiff_t>(rest % extent);
      rest /= extent;
    }
    for (int k = 0; k < OPERANDS; ++k) {
      at_[k] = operands[k]->data;
      for (std::size_t d = 0; d < shape.size(); ++d) at_[k] += index_[d] * operands[k]->strides[d];
    }
  }

  // Elements left in the innermost dimension from here.
  std::size_t run_length() const noexcept { return static_cast<std::size_t>(shape_.back() - index_.back()); }
  std::ptrdiff_t inner_stride(int k) const noexcept { return operands_[k]->strides.back(); }
  const unsigned char* at(int k) const noexcept { return at_[k]; }

  // Moves on by `count` elements of the innermost dimension (at most the run
  // length), carrying into the outer dimensions at its end.
  void advance(std::size_t count) noexcept {
    const std::size_t last = shape_.size() - 1;
    index_[last] += static_cast<std::ptrdiff_t>(count);
    for (int k = 0; k < OPERANDS; ++k) at_[k] += static_cast<std::ptrdiff_t>(count) * operands_[k]->strides[last];
    for (std::size_t d = last; d > 0 && index_[d] == shape_[d]; --d) {
      index_[d] = 0;
      index_[d - 1] += 1;
      for (int k = 0; k < OPERANDS; ++k) {
        at_[k] += operands_[k]->strides[d - 1] - shape_[d] * operands_[k]->strides[d];
      }
    }
  }

 private:
  const std::vector<std::ptrdiff_t>& shape_;
  const Operand* const (&operands_)[OPERANDS];
  std::array<std::ptrdiff_t, MAX_RANK> index_{};
  const unsigned char* at_[OPERANDS];
};

const unsigned char EMPTY_TEXT[1] = {0};

// Dates are converted a block at a time, so that the element loop itself only
// sets the two dates (and the text), calls and stores.
constexpr std::size_t BLOCK = 512;

// One thread's run: elements [begin, end). Returns false when a basis code
// indexed no text.
template <bool WITH_BASIS>
bool run(const Evaluation& evaluation, std::size_t begin, std::size_t end) noexcept {
  const Operand* const operands[Walk::OPERANDS] = {&evaluation.date1, &evaluation.date2,
                                                   WITH_BASIS ? &evaluation.basis_codes : &evaluation.date1};
  const BlockConverter convert1 = converter_for(evaluation.date1.unit);
  const BlockConverter convert2 = converter_for(evaluation.date2.unit);
  const auto text_count = static_cast<std::int64_t>(evaluation.texts.size());
  const frame::EntryPoint entry = evaluation.entry;
  std::uint64_t* const results = reinterpret_cast<std::uint64_t*>(evaluation.results);
  std::int32_t* const statuses = evaluation.statuses;

  // One call layout per thread, its dates and text pointed anew for each
  // element: the module reads only the count and the value pointers.
  refhost::Call call(0.0, 0.0, WITH_BASIS ? std::optional<std::string_view>(std::string_view{}) : std::nullopt,
                     refhost::Call::borrow_text);
  // Points the call at text `code`; false when there is no such text.
  auto set_text = [&](const unsigned char* at) {
    std::int64_t code;
    std::memcpy(&code, at, sizeof code);
    if (code < 0 || code >= text_count) return false;
    const std::string_view text = evaluation.texts[static_cast<std::size_t>(code)];
    call.set_basis_bytes(text.data() != nullptr ? reinterpret_cast<const unsigned char*>(text.data()) : EMPTY_TEXT);
    call.set_basis_length(static_cast<std::int32_t>(text.size()));
    return true;
  };
  auto store = [&](std::size_t position, const refhost::CallResult& result) {
    std::memcpy(results + position, &result.bits, sizeof result.bits);
    if (statuses != nullptr) statuses[position] = result.status;
  };

  bool codes_ok = true;
  std::uint64_t first[BLOCK];
  std::uint64_t second[BLOCK];
  Walk walk(evaluation.shape, operands, begin);
  std::size_t position = begin;
  while (position < end) {
    const std::size_t run_length = std::min(walk.run_length(), end - position);
    const std::ptrdiff_t step1 = walk.inner_stride(0);
    const std::ptrdiff_t step2 = walk.inner_stride(1);
    const std::ptrdiff_t step3 = walk.inner_stride(2);
    // A text that stays the same along the run is set once.
    const bool one_text = WITH_BASIS && step3 == 0;
    bool text_ok = true;
    if (one_text) text_ok = set_text(walk.at(2));
    for (std::size_t done = 0; done < run_length;) {
      const std::size_t count = std::min(BLOCK, run_length - done);
      const auto offset = static_cast<std::ptrdiff_t>(done);
      convert1(walk.at(0) + offset * step1, step1, count, first);
      convert2(walk.at(1) + offset * step2, step2, count, second);
      const unsigned char* code_at = walk.at(2) + offset * step3;
      for (std::size_t i = 0; i < count; ++i, ++position) {
        call.set_date_bits(0, first[i]);
        call.set_date_bits(1, second[i]);
        if constexpr (WITH_BASIS) {
          if (!(one_text ? text_ok : set_text(code_at + static_cast<std::ptrdiff_t>(i) * step3))) {
            codes_ok = false;
            store(position, refhost::CallResult{frame::MISSING_VALUE_BITS, frame::STATUS_INVALID_ARGUMENT});
            continue;
          }
        }
        store(position, call.invoke(entry));
      }
      done += count;
    }
    walk.advance(run_length);
  }
  return codes_ok;
}

void check(const Evaluation& evaluation) {
  if (evaluation.entry == nullptr) throw EvaluationError("no entry point to call");
  if (evaluation.results == nullptr) throw EvaluationError("no result array");
  const std::size_t rank = evaluation.shape.size();
  if (rank > MAX_RANK) throw EvaluationError("more dimensions than an evaluation can walk");
  for (const std::ptrdiff_t extent : evaluation.shape) {
    if (extent < 0) throw EvaluationError("a negative extent in the shape");
  }
  const bool with_basis = !evaluation.texts.empty();
  const Operand* operands[] = {&evaluation.date1, &evaluation.date2, &evaluation.basis_codes};
  for (int k = 0; k < (with_basis ? 3 : 2); ++k) {
    if (operands[k]->strides.size() != rank) throw EvaluationError("an operand's strides do not match the shape");
    if (operands[k]->data == nullptr) throw EvaluationError("an operand has no data");
  }
  for (const std::string_view text : evaluation.texts) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw EvaluationError("a basis text is too long for a text descriptor");
    }
  }
  if (converter_for(evaluation.date1.unit) == nullptr || converter_for(evaluation.date2.unit) == nullptr) {
    throw EvaluationError("an unknown date unit");
  }
}

}  // namespace

double day_number_of(std::int64_t ticks, DateUnit unit) noexcept {
  if (ticks == NOT_A_TIME) return MISSING;
  switch (unit) {
    case DateUnit::day_number:
      return MISSING;  // not a tick unit
    case DateUnit::years:
      return first_day_of(ticks, 1);
    case DateUnit::months: {
      std::int64_t years = ticks / 12;
      std::int64_t month = ticks % 12;
      if (month < 0) {
        month += 12;
        years -= 1;
      }
      return first_day_of(years, static_cast<std::int32_t>(month + 1));
    }
    case DateUnit::weeks:
      // Exact while |ticks| < 2^50; beyond, far outside the usable range anyway.
      return static_cast<double>(ticks) * 7.0 + static_cast<double>(UNIX_EPOCH_DAY);
    case DateUnit::days:
      return static_cast<double>(ticks) + static_cast<double>(UNIX_EPOCH_DAY);
    case DateUnit::hours:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::hours))>(ticks);
    case DateUnit::minutes:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::minutes))>(ticks);
    case DateUnit::seconds:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::seconds))>(ticks);
    case DateUnit::milliseconds:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::milliseconds))>(ticks);
    case DateUnit::microseconds:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::microseconds))>(ticks);
    case DateUnit::nanoseconds:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::nanoseconds))>(ticks);
    case DateUnit::picoseconds:
      return from_ticks<static_cast<std::int64_t>(ticks_per_day(DateUnit::picoseconds))>(ticks);
    case DateUnit::femtoseconds:
    case DateUnit::attoseconds:
      return refhost::date_value_of_ticks(ticks, static_cast<refhost::Ticks>(ticks_per_day(unit)), UNIX_EPOCH_DAY);
  }
  return MISSING;
}

std::uint64_t day_number_bits(double day_number) noexcept {
  return std::isnan(day_number) ? frame::MISSING_VALUE_BITS : std::bit_cast<std::uint64_t>(day_number);
}

std::size_t element_count(const std::vector<std::ptrdiff_t>& shape) {
  std::size_t count = 1;
  for (const std::ptrdiff_t extent : shape) count *= static_cast<std::size_t>(extent);
  return count;
}

void evaluate(const Evaluation& evaluation, unsigned threads, std::size_t min_per_thread) {
  check(evaluation);
  const std::size_t count = element_count(evaluation.shape);
  if (count == 0) return;

  // A scalar evaluation is walked as one element of a one-dimensional shape.
  Evaluation flat;
  const Evaluation* job = &evaluation;
  if (evaluation.shape.empty()) {
    flat = evaluation;
    flat.shape = {1};
    flat.date1.strides = {0};
    flat.date2.strides = {0};
    flat.basis_codes.strides = {0};
    job = &flat;
  }

  const bool with_basis = !job->texts.empty();
  auto run_part = [job, with_basis](std::size_t begin, std::size_t end) {
    return with_basis ? run<true>(*job, begin, end) : run<false>(*job, begin, end);
  };

  const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(1, min_per_thread));
  const std::size_t parts = std::clamp<std::size_t>(threads, 1, most);
  std::vector<char> codes_ok(parts, 1);
  std::vector<std::thread> started;
  started.reserve(parts);
  auto bounds = [count, parts](std::size_t part) { return count / parts * part + std::min(part, count % parts); };
  std::vector<std::size_t> inline_parts;
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      started.emplace_back([&, part] { codes_ok[part] = run_part(bounds(part), bounds(part + 1)) ? 1 : 0; });
    } catch (const std::system_error&) {
      inline_parts.push_back(part);
    }
  }
  codes_ok[0] = run_part(bounds(0), bounds(1)) ? 1 : 0;
  for (const std::size_t part : inline_parts) codes_ok[part] = run_part(bounds(part), bounds(part + 1)) ? 1 : 0;
  for (std::thread& thread : started) thread.join();
  if (std::find(codes_ok.begin(), codes_ok.end(), 0) != codes_ok.end()) {
    throw EvaluationError("a basis code indexes no basis text");
  }
}

void convert_day_numbers(const unsigned char* ticks, std::ptrdiff_t stride, std::size_t count, DateUnit unit,
                         double* day_numbers) noexcept {
  const BlockConverter convert = converter_for(unit);
  if (convert == nullptr || unit == DateUnit::day_number) {
    std::fill(day_numbers, day_numbers + count, MISSING);
    return;
  }
  std::uint64_t bits[BLOCK];
  for (std::size_t done = 0; done < count; done += BLOCK) {
    const std::size_t part = std::min(BLOCK, count - done);
    convert(ticks + static_cast<std::ptrdiff_t>(done) * stride, stride, part, bits);
    std::memcpy(day_numbers + done, bits, part * sizeof bits[0]);
  }
}

}  // namespace pelo
