#include "array_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "refhost/call.h"
#include "refhost/column.h"

namespace pelo {
namespace {

// A walk over the elements of the shape in C order from a given one, keeping
// one byte offset per operand (the three arguments, then the results) from
// that operand's first element.
class Walk {
 public:
  static constexpr int OPERANDS = 4;
  static constexpr int RESULTS = 3;

  Walk(const std::vector<std::ptrdiff_t>& shape, const std::vector<std::ptrdiff_t>* const (&strides)[OPERANDS],
       std::size_t begin) noexcept
      : shape_(shape), strides_(strides) {
    std::size_t rest = begin;
    for (std::size_t d = shape.size(); d-- > 0;) {
      const auto extent = static_cast<std::size_t>(shape[d]);
      index_[d] = static_cast<std::ptrdiff_t>(rest % extent);
      rest /= extent;
    }
    for (int k = 0; k < OPERANDS; ++k) {
      offset_[k] = 0;
      for (std::size_t d = 0; d < shape.size(); ++d) offset_[k] += index_[d] * (*strides[k])[d];
    }
  }

  // Elements left in the innermost dimension from here.
  std::size_t run_length() const noexcept {
    const std::size_t last = shape_.size() - 1;
    return static_cast<std::size_t>(shape_[last] - index_[last]);
  }
  std::ptrdiff_t inner_stride(int k) const noexcept { return strides_[k]->back(); }
  std::ptrdiff_t offset(int k) const noexcept { return offset_[k]; }

  // Moves on by `count` elements of the innermost dimension (at most the run
  // length), carrying into the outer dimensions at its end.
  void advance(std::size_t count) noexcept {
    const std::size_t last = shape_.size() - 1;
    index_[last] += static_cast<std::ptrdiff_t>(count);
    for (int k = 0; k < OPERANDS; ++k) offset_[k] += static_cast<std::ptrdiff_t>(count) * (*strides_[k])[last];
    for (std::size_t d = last; d > 0 && index_[d] == shape_[d]; --d) {
      index_[d] = 0;
      index_[d - 1] += 1;
      for (int k = 0; k < OPERANDS; ++k) offset_[k] += (*strides_[k])[d - 1] - shape_[d] * (*strides_[k])[d];
    }
  }

 private:
  const std::vector<std::ptrdiff_t>& shape_;
  const std::vector<std::ptrdiff_t>* const (&strides_)[OPERANDS];
  std::array<std::ptrdiff_t, MAX_RANK> index_{};
  std::ptrdiff_t offset_[OPERANDS];
};

// What an empty text with no bytes at all points at: a descriptor always has some.
const char EMPTY_TEXT[1] = {0};

// Dates are converted a block at a time, so that the element loop itself only
// sets the two dates (and the text), calls and stores.
constexpr std::size_t BLOCK = 512;

// How often the calling thread looks at the clock to see whether the
// interruption is due: after this many elements (well under a millisecond).
constexpr std::size_t ELEMENTS_PER_CLOCK_READ = 8192;

// What the threads of one evaluation share. The counter that hands out the runs
// is written by every thread once per run; the stop flag is read by every thread
// once per block: each on its own cache line, so neither slows the other.
struct Shared {
  Shared(const Evaluation& evaluation, std::size_t count, std::size_t run) noexcept
      : job(evaluation), element_count(count), run_size(run) {}

  const Evaluation& job;
  std::vector<std::ptrdiff_t> result_strides;  // the job's, or C order
  std::vector<std::string_view> texts;         // the job's, each with bytes to point at
  std::vector<refhost::ColumnBasis> bases;     // each text recognised once, for the column evaluation
  std::size_t element_count;
  std::size_t run_size;
  alignas(64) std::atomic<std::size_t> next{0};
  alignas(64) std::atomic<bool> stop{false};
  std::atomic<bool> codes_ok{true};
};

// The calling thread's view of the interruption: asks it when it is due.
class Poll {
 public:
  explicit Poll(const Interruption& interruption) noexcept
      : interruption_(interruption), due_(std::chrono::steady_clock::now() + interruption.interval) {}

  bool active() const noexcept { return interruption_.requested != nullptr; }

  // After `elements` more elements: whether the caller asks to stop.
  bool after(std::size_t elements) noexcept {
    if (!active()) return false;
    elements_ += elements;
    if (elements_ < ELEMENTS_PER_CLOCK_READ) return false;
    elements_ = 0;
    return now_if_due();
  }

  // Whether the caller asks to stop, if its interval has passed.
  bool now_if_due() noexcept {
    if (!active()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < due_) return false;
    const bool stop = interruption_.requested(interruption_.context);
    due_ = std::chrono::steady_clock::now() + interruption_.interval;
    return stop;
  }

 private:
  const Interruption& interruption_;
  std::chrono::steady_clock::time_point due_;
  std::size_t elements_ = 0;
};

// Evaluates a block of elements of one text (or of none), the call's as it is
// set: their results `step_out` bytes apart, their statuses (when wanted) side
// by side. A function of its own, called once per block, and one for each
// choice of statuses, so that its loop keeps everything it uses in registers.
template <bool WITH_STATUSES>
[[gnu::noinline]] void evaluate_block(const refhost::ColumnCall& call, const std::uint64_t* first,
                                      const std::uint64_t* second, std::size_t count, unsigned char* result_at,
                                      std::ptrdiff_t step_out, std::int32_t* statuses) noexcept {
  call.evaluate_block(first, second, count, result_at, step_out, WITH_STATUSES ? statuses : nullptr);
}

template <bool WITH_STATUSES>
[[gnu::noinline]] void evaluate_block(refhost::BlockCall& call, const std::uint64_t* first, const std::uint64_t* second,
                                      std::size_t count, unsigned char* result_at, std::ptrdiff_t step_out,
                                      std::int32_t* statuses) noexcept {
  for (const std::uint64_t* const end = first + count; first != end; ++first, ++second, result_at += step_out) {
    const refhost::CallResult result = call.evaluate_bits(*first, *second);
    std::memcpy(result_at, &result.bits, sizeof result.bits);
    if constexpr (WITH_STATUSES) *statuses++ = result.status;
  }
}

// The missing value and status for a block of elements whose code indexes no text.
void missing_block(std::size_t count, unsigned char* result_at, std::ptrdiff_t step_out,
                   std::int32_t* statuses) noexcept {
  const refhost::CallResult missing = refhost::CallResult::missing_result();
  for (std::size_t i = 0; i < count; ++i, result_at += step_out) {
    std::memcpy(result_at, &missing.bits, sizeof missing.bits);
    if (statuses != nullptr) statuses[i] = missing.status;
  }
}

// One thread's work: runs of elements taken from the shared counter until none
// is left or the evaluation stops. `poll` is the calling thread's, null on the
// others. Call is the column evaluation or the module's block call.
template <bool WITH_BASIS, typename Call>
void work(Shared& shared, Poll* poll) noexcept {
  const Evaluation& evaluation = shared.job;
  const std::vector<std::ptrdiff_t>* const strides[Walk::OPERANDS] = {
      &evaluation.date1.strides, &evaluation.date2.strides,
      WITH_BASIS ? &evaluation.basis_codes.strides : &evaluation.date1.strides, &shared.result_strides};
  const unsigned char* const date1 = evaluation.date1.data;
  const unsigned char* const date2 = evaluation.date2.data;
  const unsigned char* const codes = WITH_BASIS ? evaluation.basis_codes.data : evaluation.date1.data;
  unsigned char* const results = reinterpret_cast<unsigned char*>(evaluation.results);
  const std::vector<std::string_view>& texts = shared.texts;
  const auto text_count = static_cast<std::int64_t>(texts.size());
  std::int32_t* const statuses = evaluation.statuses;
  const DateConverter convert1 = find_date_unit(static_cast<int>(evaluation.date1.unit))->convert;
  const DateConverter convert2 = find_date_unit(static_cast<int>(evaluation.date2.unit))->convert;
  // Host date values side by side are read where they are when no statuses
  // are wanted: their conversion only makes every NaN the missing value, and
  // an element with a NaN date has the missing value for its result whichever
  // NaN it is (the missing value is passed on, any other NaN is refused with
  // the missing value); only the status tells them apart.
  const bool read_in_place1 = evaluation.date1.unit == DateUnit::day_number && statuses == nullptr;
  const bool read_in_place2 = evaluation.date2.unit == DateUnit::day_number && statuses == nullptr;
  const auto in_place = [](bool wanted, const unsigned char* at, std::ptrdiff_t step) -> const std::uint64_t* {
    if (!wanted || step != sizeof(std::uint64_t) ||
        reinterpret_cast<std::uintptr_t>(at) % alignof(std::uint64_t) != 0) {
      return nullptr;
    }
    return reinterpret_cast<const std::uint64_t*>(at);
  };

  // One call laid out for this thread's whole share, its dates set for each
  // element and its text where the texts differ.
  Call call(*evaluation.function, WITH_BASIS);
  // Points the call at text `code` (its basis recognised once, for the column
  // evaluation); false when there is no such text.
  auto set_text = [&](const unsigned char* at) {
    std::int64_t code;
    std::memcpy(&code, at, sizeof code);
    if (code < 0 || code >= text_count) return false;
    if constexpr (std::is_same_v<Call, refhost::ColumnCall>) {
      call.set_basis(shared.bases[static_cast<std::size_t>(code)]);
    } else {
      call.set_basis(texts[static_cast<std::size_t>(code)]);
    }
    return true;
  };

  bool codes_ok = true;
  std::uint64_t first[BLOCK];
  std::uint64_t second[BLOCK];
  while (!shared.stop.load(std::memory_order_relaxed)) {
    const std::size_t begin = shared.next.fetch_add(shared.run_size, std::memory_order_relaxed);
    if (begin >= shared.element_count) break;
    const std::size_t end = std::min(begin + shared.run_size, shared.element_count);
    Walk walk(evaluation.shape, strides, begin);
    std::size_t position = begin;
    while (position < end) {
      const std::size_t run_length = std::min(walk.run_length(), end - position);
      const std::ptrdiff_t step1 = walk.inner_stride(0);
      const std::ptrdiff_t step2 = walk.inner_stride(1);
      const std::ptrdiff_t step3 = walk.inner_stride(2);
      const std::ptrdiff_t step_out = walk.inner_stride(Walk::RESULTS);
      // A text that stays the same along the run is set once.
      const bool one_text = WITH_BASIS && step3 == 0;
      bool text_ok = true;
      if (one_text) text_ok = set_text(codes + walk.offset(2));
      for (std::size_t done = 0; done < run_length;) {
        if (shared.stop.load(std::memory_order_relaxed)) return;
        const std::size_t count = std::min(BLOCK, run_length - done);
        const auto offset = static_cast<std::ptrdiff_t>(done);
        const unsigned char* const at1 = date1 + walk.offset(0) + offset * step1;
        const unsigned char* const at2 = date2 + walk.offset(1) + offset * step2;
        const std::uint64_t* bits1 = in_place(read_in_place1, at1, step1);
        const std::uint64_t* bits2 = in_place(read_in_place2, at2, step2);
        if (bits1 == nullptr) {
          convert1(at1, step1, count, first);
          bits1 = first;
        }
        if (bits2 == nullptr) {
          convert2(at2, step2, count, second);
          bits2 = second;
        }
        const unsigned char* code_at = codes + walk.offset(2) + offset * step3;
        unsigned char* result_at = results + walk.offset(Walk::RESULTS) + offset * step_out;
        std::int32_t* const status_at = statuses != nullptr ? statuses + position : nullptr;
        // One text along the run (or none): the block through the call as it
        // is set. Else the text of each element, set before it is evaluated.
        if (!WITH_BASIS || one_text) {
          if (!WITH_BASIS || text_ok) {
            if (status_at != nullptr) {
              evaluate_block<true>(call, bits1, bits2, count, result_at, step_out, status_at);
            } else {
              evaluate_block<false>(call, bits1, bits2, count, result_at, step_out, nullptr);
            }
          } else {
            missing_block(count, result_at, step_out, status_at);
            codes_ok = false;
          }
        } else {
          for (std::size_t i = 0; i < count; ++i, result_at += step_out) {
            refhost::CallResult result = refhost::CallResult::missing_result();
            if (set_text(code_at + static_cast<std::ptrdiff_t>(i) * step3)) {
              result = call.evaluate_bits(bits1[i], bits2[i]);
            } else {
              codes_ok = false;
            }
            std::memcpy(result_at, &result.bits, sizeof result.bits);
            if (status_at != nullptr) status_at[i] = result.status;
          }
        }
        position += count;
        done += count;
        if (poll != nullptr && poll->after(count)) {
          shared.stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
      walk.advance(run_length);
    }
    if (!codes_ok) shared.codes_ok.store(false, std::memory_order_relaxed);
  }
}

void check(const Evaluation& evaluation) {
  if (evaluation.function == nullptr) throw EvaluationError("no function to call");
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
  if (!evaluation.result_strides.empty()) {
    if (evaluation.result_strides.size() != rank) throw EvaluationError("the result strides do not match the shape");
    if (!distinct_elements(evaluation.shape, evaluation.result_strides, sizeof(double))) {
      throw EvaluationError("results that overlap");
    }
  }
  for (const std::string_view text : evaluation.texts) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw EvaluationError("basis: a text is too long for a text descriptor");
    }
  }
  if (find_date_unit(static_cast<int>(evaluation.date1.unit)) == nullptr ||
      find_date_unit(static_cast<int>(evaluation.date2.unit)) == nullptr) {
    throw EvaluationError("an unknown date unit");
  }
}

// Byte strides of a contiguous C-ordered array of doubles of this shape.
std::vector<std::ptrdiff_t> c_order_strides(const std::vector<std::ptrdiff_t>& shape) {
  std::vector<std::ptrdiff_t> strides(shape.size());
  std::ptrdiff_t step = sizeof(double);
  for (std::size_t d = shape.size(); d-- > 0;) {
    strides[d] = step;
    step *= std::max<std::ptrdiff_t>(shape[d], 1);
  }
  return strides;
}

}  // namespace

std::size_t element_count(const std::vector<std::ptrdiff_t>& shape) {
  std::size_t count = 1;
  for (const std::ptrdiff_t extent : shape) count *= static_cast<std::size_t>(extent);
  return count;
}

bool distinct_elements(const std::vector<std::ptrdiff_t>& shape, const std::vector<std::ptrdiff_t>& strides,
                       std::size_t item_size) noexcept {
  if (strides.size() != shape.size()) return false;
  struct Dimension {
    std::size_t stride;
    std::size_t extent;
  };
  std::array<Dimension, MAX_RANK> dimensions{};
  std::size_t used = 0;
  for (std::size_t d = 0; d < shape.size() && d < MAX_RANK; ++d) {
    if (shape[d] == 0) return true;  // no element at all
    if (shape[d] == 1) continue;     // its stride is never taken
    const std::ptrdiff_t stride = strides[d];
    dimensions[used++] = {static_cast<std::size_t>(stride < 0 ? -stride : stride), static_cast<std::size_t>(shape[d])};
  }
  std::sort(dimensions.begin(), dimensions.begin() + static_cast<std::ptrdiff_t>(used),
            [](const Dimension& a, const Dimension& b) { return a.stride < b.stride; });
  // The bytes from the first element's start to the last one's end, along the
  // dimensions taken so far.
  std::size_t reach = item_size;
  for (std::size_t k = 0; k < used; ++k) {
    if (dimensions[k].stride < reach) return false;
    reach += dimensions[k].stride * (dimensions[k].extent - 1);
  }
  return true;
}

Outcome evaluate(const Evaluation& evaluation, unsigned threads, std::size_t min_per_thread,
                 const Interruption& interruption) {
  check(evaluation);
  const std::size_t count = element_count(evaluation.shape);
  if (count == 0) return Outcome::completed;

  // A scalar evaluation is walked as one element of a one-dimensional shape.
  Evaluation flat;
  const Evaluation* job = &evaluation;
  if (evaluation.shape.empty()) {
    flat = evaluation;
    flat.shape = {1};
    flat.date1.strides = {0};
    flat.date2.strides = {0};
    flat.basis_codes.strides = {0};
    flat.result_strides = {0};
    job = &flat;
  }

  const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(1, min_per_thread));
  const std::size_t parts = std::clamp<std::size_t>(threads, 1, most);
  // Runs of about an eighth of a thread's share, so that a thread held up is
  // made up for by the others; at most 2^18 elements (a few milliseconds).
  constexpr std::size_t MOST_PER_RUN = std::size_t{1} << 18;
  const std::size_t run = std::clamp<std::size_t>(count / (parts * 8), 1, MOST_PER_RUN);
  Shared shared(*job, count, run);
  shared.result_strides = job->result_strides.empty() ? c_order_strides(job->shape) : job->result_strides;
  shared.texts.reserve(job->texts.size());
  for (const std::string_view text : job->texts) {
    shared.texts.push_back(text.data() != nullptr ? text : std::string_view(EMPTY_TEXT, 0));
  }
  const bool with_basis = !job->texts.empty();
  const bool through_modules = job->through_modules;
  if (!through_modules) {
    // Each distinct text recognised once, for every thread.
    const refhost::ColumnCall recogniser(*job->function, true);
    shared.bases.reserve(shared.texts.size());
    for (const std::string_view text : shared.texts) shared.bases.push_back(recogniser.recognise(text));
  }
  auto work_on = [&shared, with_basis, through_modules](Poll* poll) {
    if (through_modules) {
      if (with_basis) {
        work<true, refhost::BlockCall>(shared, poll);
      } else {
        work<false, refhost::BlockCall>(shared, poll);
      }
    } else if (with_basis) {
      work<true, refhost::ColumnCall>(shared, poll);
    } else {
      work<false, refhost::ColumnCall>(shared, poll);
    }
  };

  // The other threads tell the calling thread when they are done, so that it
  // can keep asking about an interruption while it waits for them.
  std::mutex done_mutex;
  std::condition_variable done_signal;
  std::size_t done = 0;
  std::vector<std::thread> started;
  started.reserve(parts - 1);
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      started.emplace_back([&] {
        work_on(nullptr);
        const std::lock_guard lock(done_mutex);
        ++done;
        done_signal.notify_one();
      });
    } catch (const std::system_error&) {
      break;  // the threads running take its share
    }
  }
  Poll poll(interruption);
  work_on(&poll);
  {
    std::unique_lock lock(done_mutex);
    auto all_done = [&] { return done == started.size(); };
    while (!all_done()) {
      if (!poll.active() || shared.stop.load(std::memory_order_relaxed)) {
        done_signal.wait(lock, all_done);
      } else if (!done_signal.wait_for(lock, interruption.interval, all_done)) {
        lock.unlock();
        if (poll.now_if_due()) shared.stop.store(true, std::memory_order_relaxed);
        lock.lock();
      }
    }
  }
  for (std::thread& thread : started) thread.join();
  if (shared.stop.load(std::memory_order_relaxed)) return Outcome::interrupted;
  if (!shared.codes_ok.load(std::memory_order_relaxed)) throw EvaluationError("a basis code indexes no basis text");
  return Outcome::completed;
}

}  // namespace pelo
