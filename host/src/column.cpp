#include "refhost/column.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "daycount/call_sequence.h"
#include "daycount/day_counts.h"
#include "daycount/evaluation.h"
#include "frame/host_calls.h"
#include "frame/host_record.h"
#include "refhost/calendar_breakdown.h"
#include "refhost/host.h"
#include "refhost/module.h"

namespace refhost {
namespace {

using daycount::BasisCode;
using daycount::Function;

// A host record that folds by the reference host's uppercase table, as every
// reference host's record asks (its character-info record has fold_by_service
// 0): the record the module's fold reads, as far as the fold reads it.
const frame::HostRecord& table_host() noexcept {
  static const frame::HostRecord record = [] {
    frame::HostRecord made{};
    made.uppercase_table = Host::uppercase_table();
    made.character_info = nullptr;
    return made;
  }();
  return record;
}

// One element's arguments as the core's call sequence reads them: its two
// date values, the column's basis (known in advance: B), and the reference
// host's calendar inline.
template <BasisCode B, bool TWO_ARGUMENTS>
struct Element {
  std::uint64_t date1;
  std::uint64_t date2;

  std::uint64_t date_bits(int index) const noexcept { return index == 0 ? date1 : date2; }
  bool two_arguments() const noexcept { return TWO_ARGUMENTS; }
  BasisCode basis(bool /*accept_age*/) const noexcept { return B; }
  // The reference host's two date services together, for a usable date value
  // (every value the sequence breaks down is one): load_date_service's floor,
  // then date_parts_service's breakdown, each part a whole number that the
  // module truncates to itself.
  CivilDate break_down(double date) const noexcept { return civil_date_of_value(date); }
};

// The floor of a usable date value as a day number: truncation, one back for a
// negative value with a fraction (civil_date_of_value's floor).
inline std::int32_t floor_day(double value) noexcept {
  auto day = static_cast<std::int32_t>(value);
  day -= static_cast<double>(day) > value ? 1 : 0;
  return day;
}

// The actual-day count between two usable date values of the reference
// calendar, as the difference of their floors.
//
// Why it is the core's count: the core counts actual_days(a, b) as
// day_ordinal(b) - day_ordinal(a), on the calendar dates a and b into which
// the host breaks the two values. On the reference calendar
//   1. a date value denotes the day of its floor, and whole day numbers are
//      consecutive days of the proleptic Gregorian calendar, with no gap and
//      no repeat (Neri and Schneider's breakdown, checked against std::chrono
//      on every day);
//   2. every usable date value (-138061 to 6589336) lies in the years 1582 to
//      20000, all positive; there day_ordinal is the proleptic Gregorian day
//      count plus one constant: its leap-day terms truncate quotients toward
//      zero, which for the years z = y or y - 1 >= 0 is rounding down, the
//      Gregorian rule, and its month term, trunc(m * 0.4 + 2.3) in binary64,
//      is the days lost before month m (the products never lie near a whole
//      number, so their rounding cannot move the truncation);
// so day_ordinal(breakdown(v)) = floor(v) + C for one constant C over the whole
// usable range, and the difference of two ordinals is the difference of the
// floors, exactly (both fit in 32 bits with their difference). The tests walk
// every day of the usable range and check the constant.
//
// Where it does not hold: on a calendar whose years reach 0 or below (the
// ordinal's truncated quotients then miscount leap days), whose date values
// are not consecutive days (a calendar with a cutover gap, or one counting in
// other units), or whose breakdown of a value is not the day of its floor (a
// calendar that rounds, or starts its day at noon). There the count must come
// from the breakdown, as the modules take it.
//
// It serves YRDIF under ACT/360 and ACT/365 (the count from date 1 to date 2,
// divided) and DATDIF under every actual basis, ACT/ACT included: DATDIF counts
// from the earlier date to the later and negates, and since the reference
// calendar's years of usable dates are all positive and rise with the values,
// its ACT/ACT day total is the actual-day count (split_total_is_actual_days),
// so the result is floor(date 2) - floor(date 1) in every order. An integer
// difference converted to binary64 has no negative zero, nor does the module's.
inline std::int32_t actual_days_of_values(double date1, double date2) noexcept {
  return floor_day(date2) - floor_day(date1);
}

// Whether a year is a leap year, 1 or 0: is_leap_year's rule with & and | for
// && and ||, so that it takes no branch, which would miss on random dates (a
// leap year one time in four).
inline std::int32_t leap_year_flag(std::int32_t year) noexcept {
  return static_cast<std::int32_t>((year % 4 == 0) & ((year % 400 == 0) | (year % 100 != 0)));
}

// A day of the reference calendar as the leap-year counts take it:
//   before        the days before it that lie in leap years, counted from a
//                 fixed day long before the calendar's first (only differences
//                 mean anything): 366 for each leap year before the day's
//                 year, and, when that year is a leap year, the days of it
//                 before the day;
//   leap          whether its year is a leap year (1 or 0);
//   from_january  its index in the year from 1 January (0 to 365). The
//                 breakdown's March-based day of the year from 306 on is in
//                 January or February, the first days of the civil year; the
//                 others follow the 59 days of a common year's January and
//                 February, or the 60 of a leap year's.
// Arithmetic on flags again, not branches (January and February are one day
// in six).
struct LeapDay {
  std::int32_t before;
  std::int32_t leap;
  std::int32_t from_january;
};

inline LeapDay leap_day(std::int32_t day_number) noexcept {
  const calendar_detail::CountingDate date = calendar_detail::counting_date(day_number);
  const std::int32_t leap = leap_year_flag(date.year);
  const auto day_of_year = static_cast<std::int32_t>(date.day_of_year);
  const auto in_january_or_february = static_cast<std::int32_t>(day_of_year >= 306);
  const std::int32_t from_january = day_of_year + 59 + leap - in_january_or_february * (365 + leap);
  return {366 * daycount::detail::leap_year_count(date.year - 1) + leap * from_january, leap, from_january};
}

inline std::int32_t leap_days_before(std::int32_t day_number) noexcept { return leap_day(day_number).before; }

// The lesser and the greater floor of two usable date values: the floors of
// the start and the end of the span YRDIF's actual/actual and age bases count
// (the floor keeps the values' order), taken without a branch on which date is
// the later, which would miss on half of random pairs.
struct FloorSpan {
  std::int32_t first;
  std::int32_t last;
};

inline FloorSpan floor_span(double date1, double date2) noexcept {
  const std::int32_t floor1 = floor_day(date1);
  const std::int32_t floor2 = floor_day(date2);
  return {std::min(floor1, floor2), std::max(floor1, floor2)};
}

// YRDIF's actual/actual fraction between two usable date values of the
// reference calendar, from their day numbers rather than a split of their
// breakdowns.
//
// Why it is the core's fraction: the core orders the values (order_years),
// gives +0 for equal values, and else splits the span from the start's date
// (included) to the end's (excluded) into its days in common and in leap years
// (split_actual_days), then takes split_year_fraction and signed_fraction of
// the counts. With L(n) = leap_days_before(n) (days before day n in leap
// years) and a, b the floors of the start and the end, the split's days in
// leap years are L(b) - L(a), and its days in common years the rest of the
// b - a days, on every pair of usable days:
//   - its total is b - a (actual_days_of_values: the years are all positive);
//   - within one year y the core puts all b - a days in y's kind, and
//     L(b) - L(a) is b - a when y is a leap year, 0 when not;
//   - across years y1 < y2 it takes the head, from a to 1 January of y1 + 1,
//     in y1's kind (len(y1) - j(a) days, j the day's index from 1 January),
//     366 days for each leap year strictly between (the floor quotients of
//     leap_year_count), and the tail, j(b) days, in y2's kind; and
//     L(b) - L(a) = 366 * (leap years in y1 .. y2 - 1) + [y2 leap] j(b)
//     - [y1 leap] j(a), which is the same: y1 itself adds 366 - j(a) exactly
//     when it is a leap year, the head's share.
// The counts are whole numbers, so the fraction and its sign come from the
// core's own arithmetic on the same numbers: the same bits. The tests check
// the counts against the core's split from one day to every usable day, and
// on random pairs. It holds on this calendar only: elsewhere the core's
// ordinals need not be the days between the dates (see actual_days_of_values).
inline double act_act_year_fraction(double date1, double date2) noexcept {
  const daycount::YearOrder<double> order = daycount::order_years(date1, date2, BasisCode::BASIS_ACT_ACT);
  if (order.start == order.end) return 0.0;
  const FloorSpan span = floor_span(date1, date2);
  const std::int32_t leap = leap_days_before(span.last) - leap_days_before(span.first);
  const std::int32_t common = span.last - span.first - leap;
  return daycount::signed_fraction(daycount::split_year_fraction(common, leap), 0, order.sign);
}

// The day numbers and leap-year days of the start and the end of YRDIF's age
// basis once the core has moved them out of leap years (move_out_of_leap_years:
// a start in a leap year y to the same day of y - 1, an end to that of y + 1,
// 29 February becoming 28 February), and how many it moved.
struct AgeSpan {
  std::int32_t start;
  std::int32_t start_before;
  std::int32_t end;
  std::int32_t end_before;
  std::int32_t moved;
};

// On the reference calendar, for a start or an end of day n in a leap year y,
// j its index from 1 January (29 February is 59):
//   - the start's same day of y - 1 lies 366 days back when the span between
//     them holds y's 29 February (j >= 59: 29 February itself, becoming 28
//     February of y - 1, or a later day), else 365; y - 1 is no leap year, so
//     the days before it in leap years are those before n less the j days of
//     y before n;
//   - the end's same day of y + 1 lies 365 days on from j >= 59 (29 February,
//     becoming 28 February of y + 1, or later: the span holds no 29 February),
//     else 366 (it holds y's); y + 1 is no leap year, so the days before it in
//     leap years are those before n and the 366 - j of y from n on.
// Outside a leap year nothing moves. Flags again, not branches. The tests check
// these against the core's move and the calendar's day numbers on every usable
// day.
inline AgeSpan age_span(std::int32_t first, std::int32_t last) noexcept {
  const LeapDay a = leap_day(first);
  const LeapDay b = leap_day(last);
  const auto a_late = static_cast<std::int32_t>(a.from_january >= 59);
  const auto b_late = static_cast<std::int32_t>(b.from_january >= 59);
  return {first - a.leap * (365 + a_late), a.before - a.leap * a.from_january, last + b.leap * (366 - b_late),
          b.before + b.leap * (366 - b.from_january), a.leap + b.leap};
}

// YRDIF's age fraction between two usable date values of the reference
// calendar, from their day numbers. The core orders the values as for
// actual/actual, gives +0 for equal values, moves the start and the end out of
// leap years (age_span gives where they land), splits the span between the
// moved dates (the actual/actual proof above holds for them: their years are
// positive too, 1581 to 20001) and takes (fraction - moved) * sign.
inline double age_year_fraction(double date1, double date2) noexcept {
  const daycount::YearOrder<double> order = daycount::order_years(date1, date2, BasisCode::BASIS_AGE);
  if (order.start == order.end) return 0.0;
  const FloorSpan floors = floor_span(date1, date2);
  const AgeSpan span = age_span(floors.first, floors.last);
  const std::int32_t leap = span.end_before - span.start_before;
  const std::int32_t common = span.end - span.start - leap;
  return daycount::signed_fraction(daycount::split_year_fraction(common, leap), span.moved, order.sign);
}

constexpr std::uint64_t MISSING_BITS = frame::MISSING_VALUE_BITS;

inline void store(void* at, std::uint64_t bits) noexcept { std::memcpy(at, &bits, sizeof bits); }

// What one element gives, by the route its function and basis take.
enum class Route { general, quotient_360, quotient_365, day_count, act_act, age, missing };

template <Function F, BasisCode B, bool TWO_ARGUMENTS, Route R>
[[gnu::always_inline]] inline std::int32_t element(std::uint64_t date1, std::uint64_t date2, void* result) noexcept {
  if constexpr (R == Route::missing) {
    store(result, MISSING_BITS);
    return frame::STATUS_INVALID_ARGUMENT;
  } else if constexpr (R == Route::general) {
    return daycount::evaluate_call<F>(Element<B, TWO_ARGUMENTS>{date1, date2}, result);
  } else {
    // The call sequence's checks, then the route's count (above).
    if (!daycount::is_usable_date(date1) || !daycount::is_usable_date(date2)) {
      store(result, MISSING_BITS);
      return frame::STATUS_INVALID_ARGUMENT;
    }
    if constexpr (R == Route::act_act || R == Route::age) {
      const double value = R == Route::act_act
                               ? act_act_year_fraction(std::bit_cast<double>(date1), std::bit_cast<double>(date2))
                               : age_year_fraction(std::bit_cast<double>(date1), std::bit_cast<double>(date2));
      store(result, std::bit_cast<std::uint64_t>(value));
      return frame::STATUS_OK;
    }
    const std::int32_t days = actual_days_of_values(std::bit_cast<double>(date1), std::bit_cast<double>(date2));
    double value = static_cast<double>(days);
    if constexpr (R == Route::quotient_360) value = value / 360.0;
    if constexpr (R == Route::quotient_365) value = value / 365.0;
    store(result, std::bit_cast<std::uint64_t>(value));
    return frame::STATUS_OK;
  }
}

#if defined(__x86_64__)
// The actual-day routes (day_count and the two quotients) on several elements
// at once: the same checks and arithmetic as element(), lane by lane, with the
// same bits and statuses, and, as there, no floating-point exception raised:
// a value whose exponent is all ones (a NaN, the missing value among them, or
// an infinity) is told apart on its bit pattern and replaced by 0 before any
// comparison, and a value outside the usable range is replaced by 0 before it
// is converted to an integer, so every comparison and conversion sees a
// finite value of the usable range. Each lane's result is the element's:
//   usable      both dates finite and in [DATE_MIN, DATE_LIMIT) (is_usable_date)
//   floor       truncation, one back where the truncation exceeds the value
//               (floor_day: the conversion truncates, exactly, in 32 bits)
//   days        floor(date 2) - floor(date 1) in 32 bits, converted exactly
//   quotient    the division by 360 or 365, correctly rounded as in element()
//   result      usable ? quotient : the missing value, with its status.
// SSE2 is part of every x86-64 processor: two lanes. AVX2, where the processor
// has it (widest_lanes): four lanes. Neither contracts a multiply and an add (there is no multiply).
constexpr double QUOTIENT_360 = 360.0;
constexpr double QUOTIENT_365 = 365.0;

template <Route R>
constexpr double divisor() noexcept {
  return R == Route::quotient_360 ? QUOTIENT_360 : QUOTIENT_365;
}

// Lanes of 64 bits whose exponent bits are all ones, as all-ones masks: the
// low 32 bits of the exponent mask are zero, so the high half decides.
inline __m128i not_finite_2(__m128i bits) noexcept {
  const __m128i exponent = _mm_set1_epi64x(0x7FF0000000000000LL);
  const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
  return _mm_shuffle_epi32(equal, _MM_SHUFFLE(3, 3, 1, 1));
}

inline __m128d usable_2(__m128i bits) noexcept {
  const __m128d finite = _mm_castsi128_pd(_mm_xor_si128(not_finite_2(bits), _mm_set1_epi32(-1)));
  const __m128d value = _mm_and_pd(_mm_castsi128_pd(bits), finite);
  const __m128d in_range = _mm_and_pd(_mm_cmple_pd(_mm_set1_pd(daycount::DATE_MIN), value),
                                      _mm_cmplt_pd(value, _mm_set1_pd(daycount::DATE_LIMIT)));
  return _mm_and_pd(finite, in_range);
}

// The floors of two usable values (0 in the other lanes), in the low two 32-bit lanes.
inline __m128i floor_2(__m128d value) noexcept {
  const __m128i truncated = _mm_cvttpd_epi32(value);
  const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), value);
  return _mm_add_epi32(truncated, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
}

template <Route R>
inline void actual_2(const std::uint64_t* date1, const std::uint64_t* date2, unsigned char* results,
                     std::ptrdiff_t step, std::int32_t* statuses) noexcept {
  const __m128i bits1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(date1));
  const __m128i bits2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(date2));
  const __m128d usable = _mm_and_pd(usable_2(bits1), usable_2(bits2));
  const __m128i days = _mm_sub_epi32(floor_2(_mm_and_pd(_mm_castsi128_pd(bits2), usable)),
                                     floor_2(_mm_and_pd(_mm_castsi128_pd(bits1), usable)));
  __m128d value = _mm_cvtepi32_pd(days);
  if constexpr (R != Route::day_count) value = _mm_div_pd(value, _mm_set1_pd(divisor<R>()));
  const __m128d result =
      _mm_or_pd(_mm_and_pd(usable, value),
                _mm_andnot_pd(usable, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(MISSING_BITS)))));
  if (step == sizeof(double)) {
    _mm_storeu_pd(reinterpret_cast<double*>(results), result);
  } else {
    _mm_storel_pd(reinterpret_cast<double*>(results), result);
    _mm_storeh_pd(reinterpret_cast<double*>(results + step), result);
  }
  if (statuses != nullptr) {
    const __m128i ok = _mm_shuffle_epi32(_mm_castpd_si128(usable), _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i status = _mm_or_si128(_mm_and_si128(ok, _mm_set1_epi32(frame::STATUS_OK)),
                                        _mm_andnot_si128(ok, _mm_set1_epi32(frame::STATUS_INVALID_ARGUMENT)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(statuses), status);
  }
}

[[gnu::target("avx2")]] inline __m256d usable_4(__m256i bits) noexcept {
  const __m256i exponent = _mm256_set1_epi64x(0x7FF0000000000000LL);
  const __m256i not_finite = _mm256_cmpeq_epi64(_mm256_and_si256(bits, exponent), exponent);
  const __m256d finite = _mm256_castsi256_pd(_mm256_xor_si256(not_finite, _mm256_set1_epi32(-1)));
  const __m256d value = _mm256_and_pd(_mm256_castsi256_pd(bits), finite);
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(value, _mm256_set1_pd(daycount::DATE_MIN), _CMP_GE_OQ),
                                         _mm256_cmp_pd(value, _mm256_set1_pd(daycount::DATE_LIMIT), _CMP_LT_OQ));
  return _mm256_and_pd(finite, in_range);
}

// The four 64-bit masks as four 32-bit lanes.
[[gnu::target("avx2")]] inline __m128i narrow_4(__m256d mask) noexcept {
  const __m256i low_halves =
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return _mm256_castsi256_si128(low_halves);
}

[[gnu::target("avx2")]] inline __m128i floor_4(__m256d value) noexcept {
  const __m128i truncated = _mm256_cvttpd_epi32(value);
  const __m256d above = _mm256_cmp_pd(_mm256_cvtepi32_pd(truncated), value, _CMP_GT_OQ);
  return _mm_add_epi32(truncated, narrow_4(above));
}

template <Route R>
[[gnu::target("avx2")]] inline void actual_4(const std::uint64_t* date1, const std::uint64_t* date2,
                                             unsigned char* results, std::ptrdiff_t step,
                                             std::int32_t* statuses) noexcept {
  const __m256i bits1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(date1));
  const __m256i bits2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(date2));
  const __m256d usable = _mm256_and_pd(usable_4(bits1), usable_4(bits2));
  const __m128i days = _mm_sub_epi32(floor_4(_mm256_and_pd(_mm256_castsi256_pd(bits2), usable)),
                                     floor_4(_mm256_and_pd(_mm256_castsi256_pd(bits1), usable)));
  __m256d value = _mm256_cvtepi32_pd(days);
  if constexpr (R != Route::day_count) value = _mm256_div_pd(value, _mm256_set1_pd(divisor<R>()));
  const __m256d missing = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(MISSING_BITS)));
  const __m256d result = _mm256_blendv_pd(missing, value, usable);
  if (step == sizeof(double)) {
    _mm256_storeu_pd(reinterpret_cast<double*>(results), result);
  } else {
    const __m128d low = _mm256_castpd256_pd128(result);
    const __m128d high = _mm256_extractf128_pd(result, 1);
    _mm_storel_pd(reinterpret_cast<double*>(results), low);
    _mm_storeh_pd(reinterpret_cast<double*>(results + step), low);
    _mm_storel_pd(reinterpret_cast<double*>(results + 2 * step), high);
    _mm_storeh_pd(reinterpret_cast<double*>(results + 3 * step), high);
  }
  if (statuses != nullptr) {
    const __m128i ok = narrow_4(usable);
    const __m128i status =
        _mm_blendv_epi8(_mm_set1_epi32(frame::STATUS_INVALID_ARGUMENT), _mm_set1_epi32(frame::STATUS_OK), ok);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(statuses), status);
  }
}

template <Function F, BasisCode B, Route R>
[[gnu::target("avx2")]] void actual_block_4(const std::uint64_t* date1, const std::uint64_t* date2, std::size_t count,
                                            unsigned char* results, std::ptrdiff_t step,
                                            std::int32_t* statuses) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4, results += 4 * step) {
    actual_4<R>(date1 + i, date2 + i, results, step, statuses != nullptr ? statuses + i : nullptr);
  }
  for (; i < count; ++i, results += step) {
    const std::int32_t status = element<F, B, false, R>(date1[i], date2[i], results);
    if (statuses != nullptr) statuses[i] = status;
  }
}

template <Function F, BasisCode B, Route R>
void actual_block_2(const std::uint64_t* date1, const std::uint64_t* date2, std::size_t count, unsigned char* results,
                    std::ptrdiff_t step, std::int32_t* statuses) noexcept {
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2, results += 2 * step) {
    actual_2<R>(date1 + i, date2 + i, results, step, statuses != nullptr ? statuses + i : nullptr);
  }
  for (; i < count; ++i, results += step) {
    const std::int32_t status = element<F, B, false, R>(date1[i], date2[i], results);
    if (statuses != nullptr) statuses[i] = status;
  }
}
#endif

template <Function F, BasisCode B, bool TWO_ARGUMENTS, Route R>
[[gnu::noinline]] void block(const std::uint64_t* date1, const std::uint64_t* date2, std::size_t count,
                             unsigned char* results, std::ptrdiff_t step, std::int32_t* statuses,
                             column_detail::Lanes lanes) noexcept {
#if defined(__x86_64__)
  if constexpr (R == Route::day_count || R == Route::quotient_360 || R == Route::quotient_365) {
    if (lanes == column_detail::Lanes::four) {
      actual_block_4<F, B, R>(date1, date2, count, results, step, statuses);
      return;
    }
    if (lanes == column_detail::Lanes::two) {
      actual_block_2<F, B, R>(date1, date2, count, results, step, statuses);
      return;
    }
  }
#else
  static_cast<void>(lanes);
#endif
  if (statuses == nullptr) {
    for (std::size_t i = 0; i < count; ++i, results += step) {
      static_cast<void>(element<F, B, TWO_ARGUMENTS, R>(date1[i], date2[i], results));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i, results += step) {
      statuses[i] = element<F, B, TWO_ARGUMENTS, R>(date1[i], date2[i], results);
    }
  }
}

// The function, basis and argument count a call evaluates under, resolved to
// one instance of `Visit`: visit.template operator()<F, B, TWO_ARGUMENTS, R>().
template <typename Visit>
[[gnu::always_inline]] inline auto dispatch(bool yrdif, bool two_arguments, std::int32_t code, Visit&& visit) {
  using enum daycount::BasisCode;
  constexpr Function Y = Function::year_difference;
  constexpr Function D = Function::day_difference;
  if (yrdif) {
    if (two_arguments) return visit.template operator()<Y, BASIS_AGE, true, Route::age>();
    switch (code) {
      case BASIS_30_360:
        return visit.template operator()<Y, BASIS_30_360, false, Route::general>();
      case BASIS_ACT_ACT:
        return visit.template operator()<Y, BASIS_ACT_ACT, false, Route::act_act>();
      case BASIS_ACT_360:
        return visit.template operator()<Y, BASIS_ACT_360, false, Route::quotient_360>();
      case BASIS_ACT_365:
        return visit.template operator()<Y, BASIS_ACT_365, false, Route::quotient_365>();
      case BASIS_AGE:
        return visit.template operator()<Y, BASIS_AGE, false, Route::age>();
      default:
        return visit.template operator()<Y, BASIS_NONE, false, Route::missing>();
    }
  }
  if (two_arguments) return visit.template operator()<D, BASIS_NONE, false, Route::missing>();
  switch (code) {
    case BASIS_30_360:
      return visit.template operator()<D, BASIS_30_360, false, Route::general>();
    case BASIS_ACT_ACT:
    case BASIS_ACT_360:
    case BASIS_ACT_365:
      return visit.template operator()<D, BASIS_ACT_360, false, Route::day_count>();
    default:
      return visit.template operator()<D, BASIS_NONE, false, Route::missing>();
  }
}

}  // namespace

ColumnCall::ColumnCall(const FunctionRow& row, bool with_basis) noexcept
    : yrdif_(row.name == YRDIF.name), with_basis_(with_basis) {}

ColumnCall::ColumnCall(const BoundFunction& function, bool with_basis) noexcept
    : ColumnCall(function.row(), with_basis) {}

ColumnBasis ColumnCall::recognise(std::string_view text) const noexcept {
  // The module's own taking of the text: the descriptor as BlockCall lays it
  // out, the copy of at most 256 bytes without trailing blanks, the fold and
  // the keyword rules (recognise_taken_basis, as the entry points call it).
  frame::StringArgument argument{};
  argument.bytes = reinterpret_cast<const unsigned char*>(text.data() != nullptr ? text.data() : "");
  argument.length = static_cast<std::int32_t>(text.size());
  daycount::BasisBuffer buffer;
  const std::int32_t length = daycount::take_basis_text(&argument, buffer);
  if (length < 0) return ColumnBasis();
  const auto fold = [](unsigned char* bytes, std::int32_t n) noexcept {
    frame::fold_buffer_through(table_host(), bytes, n);
  };
  return ColumnBasis(daycount::recognise_taken_basis(buffer, length, /*accept_age=*/yrdif_, fold));
}

CallResult ColumnCall::evaluate_bits(std::uint64_t date1, std::uint64_t date2) const noexcept {
  return dispatch(yrdif_, !with_basis_, basis_.code_, [&]<Function F, BasisCode B, bool TWO, Route R>() {
    std::uint64_t slot = 0;
    const std::int32_t status = element<F, B, TWO, R>(date1, date2, &slot);
    return CallResult{slot, status};
  });
}

CallResult ColumnCall::operator()(double date1, double date2) const noexcept {
  return evaluate_bits(std::bit_cast<std::uint64_t>(date1), std::bit_cast<std::uint64_t>(date2));
}

void ColumnCall::evaluate_block(const std::uint64_t* date1, const std::uint64_t* date2, std::size_t count,
                                void* results, std::ptrdiff_t result_step, std::int32_t* statuses) const noexcept {
  column_detail::evaluate_block(*this, column_detail::widest_lanes(), date1, date2, count, results, result_step,
                                statuses);
}

namespace column_detail {

std::int32_t leap_days_before_day(std::int32_t day_number) noexcept { return leap_days_before(day_number); }

std::array<std::int32_t, 4> age_moved_day(std::int32_t day_number) noexcept {
  const AgeSpan span = age_span(day_number, day_number);
  return {span.start, span.start_before, span.end, span.end_before};
}

bool leap_year_flag_of(std::int32_t year) noexcept { return leap_year_flag(year) != 0; }

Lanes widest_lanes() noexcept {
#if defined(__x86_64__)
  // What the runtime learnt of the processor at start-up: a load, no lock.
  return __builtin_cpu_supports("avx2") ? Lanes::four : Lanes::two;
#else
  return Lanes::one;
#endif
}

void evaluate_block(const ColumnCall& call, Lanes lanes, const std::uint64_t* date1, const std::uint64_t* date2,
                    std::size_t count, void* results, std::ptrdiff_t result_step, std::int32_t* statuses) noexcept {
  if (static_cast<int>(lanes) > static_cast<int>(widest_lanes())) lanes = widest_lanes();
  dispatch(call.yrdif_, !call.with_basis_, call.basis_.code(), [&]<Function F, BasisCode B, bool TWO, Route R>() {
    block<F, B, TWO, R>(date1, date2, count, static_cast<unsigned char*>(results), result_step, statuses, lanes);
  });
}

}  // namespace column_detail

bool built_from_commit(const BoundFile& file, std::string_view commit) {
  const Module& module = file.module();
  const frame::ModuleRecord& record = module.module_record();
  const std::string_view name(record.module_name, strnlen(record.module_name, sizeof record.module_name));
  const FunctionRow* row = find_function(module.function().name);
  if (row == nullptr || row->name != module.function().name || commit.size() < 14) return false;
  // The table names the file, pelomane.so: its module is pelomane.
  const std::string_view file_name = row->file.substr(0, row->file.find('.'));
  if (name != file_name) return false;
  const char* notice = module.image().notice;
  const std::string stamp = "built from commit " + std::string(commit.substr(0, 14)) + ".";
  return notice != nullptr && std::string_view(notice).find(stamp) != std::string_view::npos;
}

}  // namespace refhost
