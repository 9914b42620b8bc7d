#pragma once

// The element loop of the Python package, kept free of Python so that it can be
// tested (and run under the sanitizers) on its own: it walks strided arrays of
// dates and basis codes, converts the dates a block at a time (datetime64.h),
// evaluates a bound function on each element through the host layer's column
// evaluation (or, when asked, its block call of the module), and writes the result bits into a strided output array and
// the statuses into a contiguous one, split over threads. The caller may ask it to stop between blocks (Ctrl-C in
// Python).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "datetime64.h"
#include "refhost/functions.h"

namespace pelo {

// The most dimensions an evaluation walks (numpy's own limit).
inline constexpr std::size_t MAX_RANK = 64;

// An array operand seen through its first element and its byte strides, one per
// dimension of the evaluation's shape (0 where it is broadcast).
struct Operand {
  const unsigned char* data = nullptr;
  std::vector<std::ptrdiff_t> strides;
};

struct DateOperand : Operand {
  DateUnit unit = DateUnit::day_number;
};

// One evaluation over the broadcast shape. The basis operand holds int64 codes
// indexing `texts`; without texts the function is called with two arguments
// (a call DATDIF does not take: the missing value throughout, as the host
// layer gives it).
struct Evaluation {
  const refhost::BoundFunction* function = nullptr;
  std::vector<std::ptrdiff_t> shape;
  DateOperand date1;
  DateOperand date2;
  Operand basis_codes;
  std::vector<std::string_view> texts;
  // The result of the first element, and the byte strides of the results, one
  // per dimension of the shape; none: C order, contiguous. No two elements may
  // share a result (each is written by one thread, once).
  double* results = nullptr;
  std::vector<std::ptrdiff_t> result_strides;
  std::int32_t* statuses = nullptr;  // C order, or null when not wanted
  // Each element through the module's entry point (refhost::BlockCall), rather
  // than through the host layer's column evaluation (refhost::ColumnCall), which
  // gives the same bits: for checking and for benchmarks.
  bool through_modules = false;
};

// Thrown before any element is evaluated when the description is inconsistent
// (no function, strides that do not match the shape, a null operand, results
// that overlap, a text too long for a descriptor, a date unit of no row), and
// after the loop when a basis code indexed no text; in that case the elements
// concerned hold the host's missing value and status.
class EvaluationError : public std::exception {
 public:
  explicit EvaluationError(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

// The number of elements of a shape.
std::size_t element_count(const std::vector<std::ptrdiff_t>& shape);

// Whether results of these byte strides over this shape are distinct memory:
// true when, taking the dimensions by growing stride, each stride steps over
// everything the smaller ones reach (as for every array numpy allocates and
// every slice of one). A zero stride over more than one element is overlap.
bool distinct_elements(const std::vector<std::ptrdiff_t>& shape, const std::vector<std::ptrdiff_t>& strides,
                       std::size_t item_size) noexcept;

// A way for the caller to stop an evaluation: `requested` is called on the
// calling thread only (the one that called evaluate), between blocks of
// elements and while it waits for the other threads, at most once per
// `interval`; when it returns true, every thread stops at its next block.
struct Interruption {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
  std::chrono::milliseconds interval{20};
};

enum class Outcome {
  completed,    // every element holds its result
  interrupted,  // stopped on request: some results are written, the others are as they were
};

// Fewer elements than this per thread are not worth a thread's start.
inline constexpr std::size_t MIN_PER_THREAD = 16384;

// Evaluates every element on at most `threads` threads, the calling thread
// among them, and on no more than give each thread `min_per_thread` elements.
// The threads take the elements in runs of consecutive ones, one run after
// another from a shared counter, so that a thread slowed down (by other work
// on its core, or by slower elements) takes fewer runs and none waits for
// another at the end; every element is evaluated on its own, so the results do
// not depend on who took which. Should a thread fail to start, the others take
// its share. Returns whether every element was evaluated or the caller asked
// the evaluation to stop.
Outcome evaluate(const Evaluation& evaluation, unsigned threads, std::size_t min_per_thread = MIN_PER_THREAD,
                 const Interruption& interruption = {});

}  // namespace pelo
