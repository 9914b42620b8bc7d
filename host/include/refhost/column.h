#pragma once

// The column evaluation: YRDIF or DATDIF over many elements at the day-count
// core's own cost, for every host that evaluates in bulk.
//
//   #include "refhost/column.h"          (library refhost)
//
//   refhost::BoundFunctions functions(directory);            // binds the module files
//   refhost::ColumnCall call(functions[refhost::YRDIF], /*with_basis=*/true);
//   call.set_basis("ACT/360");           // recognised here, once; or set_basis(call.recognise(text))
//   refhost::CallResult one = call.evaluate_bits(date1_bits, date2_bits);   // one element
//   call.evaluate_block(date1_bits, date2_bits, count, results, sizeof(double), statuses);
//
// ColumnCall has the shape of BlockCall (functions.h), which calls the module's
// entry point for each element: the same constructor, set_basis and
// evaluate_bits, so a host switches between the two by the type alone, and
// keeps BlockCall as its way to evaluate through the modules (for checking and
// for benchmarks). ColumnBasis is a basis recognised once: a host whose bases
// vary by element recognises each distinct text once (recognise) and sets the
// recognised basis before each element, or before each run of elements that
// share it; it is a small value that may be kept anywhere (SQLite's auxiliary
// data, PostgreSQL's fn_extra) for as long as the ColumnCall's function.
// ColumnBases (below) does that for texts that come element by element.
//
// What it gives: for every element, the bits (the missing value's payload and
// the sign of zero included) and the status that the module's entry point gives
// for the same arguments through the reference host. How: the core's own call
// sequence and rules (daycount::evaluate_call, compiled from the same sources
// with the same flags as the modules), the basis recognised by the core's own
// recognition with the reference host's uppercase table, and the dates broken
// down by the reference host's calendar inline (calendar_breakdown.h), with no
// call into a module and no host service. The differential tests, the fuzz
// target and the golden digest hold it to the modules.
//
// Its bits are those of the modules built from this source tree: a host that
// may bind module files of another build or origin asks built_from_commit
// (below) and evaluates through the others (BlockCall).
//
// ColumnCall allocates nothing, takes no lock and keeps no state beyond the
// basis set: one per thread, as with BlockCall (it is also cheap to copy); a
// ColumnBasis may be shared between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "refhost/call.h"
#include "refhost/functions.h"
#include "refhost/registry.h"

namespace refhost {

// A basis text as the function recognises it; the default names no basis (the
// module's missing value and status for every element).
class ColumnBasis {
 public:
  constexpr ColumnBasis() noexcept = default;
  // Whether the text names a basis of the function; when it does not, every
  // element is the missing value with STATUS_INVALID_ARGUMENT.
  constexpr bool names_basis() const noexcept { return code_ != 0; }
  // The basis code (1 30/360, 2 ACT/ACT, 3 ACT/360, 4 ACT/365, 5 age; 0 none).
  constexpr std::int32_t code() const noexcept { return code_; }
  friend constexpr bool operator==(ColumnBasis, ColumnBasis) = default;

 private:
  friend class ColumnCall;
  constexpr explicit ColumnBasis(std::int32_t code) noexcept : code_(code) {}
  std::int32_t code_ = 0;
};

class ColumnCall;

namespace column_detail {
// How many elements the actual-day routes (YRDIF under ACT/360 and ACT/365,
// DATDIF under its actual bases) evaluate at once: one at a time, two (SSE2,
// every x86-64 processor) or four (AVX2, where the processor has it), each
// lane as the element loop evaluates it. ColumnCall::evaluate_block takes the
// widest the processor has; the tests hold every width to the modules.
enum class Lanes { one = 1, two = 2, four = 4 };
Lanes widest_lanes() noexcept;
// ColumnCall::evaluate_block with at most `lanes` lanes (no more than the
// processor has).
void evaluate_block(const ColumnCall& call, Lanes lanes, const std::uint64_t* date1, const std::uint64_t* date2,
                    std::size_t count, void* results, std::ptrdiff_t result_step, std::int32_t* statuses) noexcept;
// The days before a day of the reference calendar that lie in leap years,
// counted from a fixed day far before it, as YRDIF's actual/actual route of
// the column evaluation takes them (for the tests, which hold them to the
// core's split).
std::int32_t leap_days_before_day(std::int32_t day_number) noexcept;
// Whether a year is a leap year, as that route tells it without a branch.
bool leap_year_flag_of(std::int32_t year) noexcept;
// Where YRDIF's age route puts a start and an end on a day once moved out of
// a leap year: the start's day number and its days before in leap years, then
// the end's.
std::array<std::int32_t, 4> age_moved_day(std::int32_t day_number) noexcept;
}  // namespace column_detail

class ColumnCall {
 public:
  // The column evaluation of a function of the table (YRDIF or DATDIF) with a
  // basis argument (with_basis) or without one: YRDIF without one takes the
  // age basis; DATDIF without one gives the missing value and status
  // throughout, as BlockCall does. Copyable; holds no reference to `function`.
  ColumnCall(const BoundFunction& function, bool with_basis) noexcept;
  // The same for a row of the table, YRDIF or DATDIF (any other row: DATDIF's).
  ColumnCall(const FunctionRow& row, bool with_basis) noexcept;

  // The basis of a text, recognised as this call's module recognises it: at
  // most its first 256 bytes, trailing blanks dropped, folded by the reference
  // host's uppercase table. Reads the text only during the call.
  ColumnBasis recognise(std::string_view text) const noexcept;

  // The basis of the evaluations that follow (with_basis only; ignored
  // otherwise): a text, recognised now, or one recognised before.
  void set_basis(std::string_view text) noexcept { set_basis(recognise(text)); }
  void set_basis(ColumnBasis basis) noexcept {
    if (with_basis_) basis_ = basis;
  }
  ColumnBasis basis() const noexcept { return basis_; }

  // One element: two date values as bit patterns, or as doubles.
  CallResult evaluate_bits(std::uint64_t date1, std::uint64_t date2) const noexcept;
  CallResult operator()(double date1, double date2) const noexcept;

  // `count` elements under the basis set: date1[i] and date2[i] give the
  // 8-byte result at results + i * result_step (bytes; any alignment) and,
  // when statuses is not null, statuses[i].
  void evaluate_block(const std::uint64_t* date1, const std::uint64_t* date2, std::size_t count, void* results,
                      std::ptrdiff_t result_step, std::int32_t* statuses) const noexcept;

 private:
  friend void column_detail::evaluate_block(const ColumnCall&, column_detail::Lanes, const std::uint64_t*,
                                            const std::uint64_t*, std::size_t, void*, std::ptrdiff_t,
                                            std::int32_t*) noexcept;
  bool yrdif_;
  bool with_basis_;
  ColumnBasis basis_;
};

// Whether a bound module file is the table's module of its function (its
// module named as the table names the file, pelomane for YRDIF, pelocrim for
// DATDIF) stamped as built from `commit` (the first 14 digits of the commit
// the build stamps into every module's notice): a module whose bits the
// column evaluation, compiled from that commit's sources, gives.
bool built_from_commit(const BoundFile& file, std::string_view commit);

// The bases of a column of texts, each distinct text recognised once: the
// last texts met (up to MEMORY of them) are kept with their bases, and a text
// among them is not recognised again. What a host whose bases come element by
// element (a CSV column, an SQL column) sets before each element. Allocates
// when it keeps a new text; one per thread.
class ColumnBases {
 public:
  static constexpr std::size_t MEMORY = 8;

  explicit ColumnBases(const ColumnCall& call) noexcept : call_(call) {}

  // The basis of `text` as `call` recognises it.
  ColumnBasis operator()(std::string_view text) {
    for (std::size_t i = 0; i < kept_; ++i) {
      if (texts_[i].text == text) return texts_[i].basis;
    }
    Kept& slot = texts_[next_];
    next_ = (next_ + 1) % MEMORY;
    if (kept_ < MEMORY) ++kept_;
    slot.text.assign(text);
    slot.basis = call_.recognise(text);
    return slot.basis;
  }

 private:
  struct Kept {
    std::string text;
    ColumnBasis basis;
  };
  ColumnCall call_;
  std::array<Kept, MEMORY> texts_{};
  std::size_t kept_ = 0;
  std::size_t next_ = 0;
};

}  // namespace refhost
