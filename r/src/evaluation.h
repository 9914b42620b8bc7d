/* The C++ side of the package, as the C side of the .Call routines sees it:
 * plain functions on plain arrays, which call no R API, throw nothing and
 * leave nothing of C++ alive when they return. The C side reads R's vectors,
 * checks for interrupts between blocks and raises R's errors. */
#ifndef PELO_EVALUATION_H
#define PELO_EVALUATION_H

#include <stddef.h>

#ifdef __cplusplus
/* Should anything escape a function below, the process stops there rather
 * than unwind through R's C frames. */
#define PELO_NOEXCEPT noexcept
extern "C" {
#else
#define PELO_NOEXCEPT
#endif

/* How the values of a date argument encode its dates. */
enum pelo_date_kind {
  PELO_DAY_NUMBERS = 0, /* host day numbers (0 is 1960-01-01), passed as they are */
  PELO_DATES = 1,       /* R Date: days since 1970-01-01, a fraction being the time of day */
  PELO_SECONDS = 2,     /* POSIXct: seconds since 1970-01-01 UTC, plus each moment's offset to its wall clock */
  PELO_TEXTS = 3        /* ISO dates, yyyy-mm-dd */
};

enum pelo_function { PELO_YRDIF = 0, PELO_DATDIF = 1 };

/* Binds every function of the table from its module file in the package's
 * modules directory (found from its own shared object), once per process. 0
 * on success; otherwise a message in `message`. */
int pelo_bind(char* message, size_t size) PELO_NOEXCEPT;

/* The host date values of `count` dates of `kind` (not PELO_TEXTS). `offsets`
 * (whole seconds from UTC to the wall clock, for PELO_SECONDS) may be null for
 * none. A NaN in, or a NaN offset, gives a NaN. */
void pelo_date_values(int kind, const double* values, const double* offsets, ptrdiff_t count,
                      double* out) PELO_NOEXCEPT;

/* The host date values of `count` date texts given as byte runs, read by the
 * host layer's one reader (yyyy-mm-dd, yyyyy-mm-dd, either with a time of day;
 * blanks around them ignored); a null text gives a NaN. Returns the index of
 * the first text that is not a date, its reason ("is not a date of the
 * calendar: ...") in `reason`, else -1. */
ptrdiff_t pelo_text_date_values(const char* const* texts, const int* lengths, ptrdiff_t count, double* out,
                                char* reason, size_t reason_size) PELO_NOEXCEPT;

/* Whether a date value is a date outside the usable range, for which the
 * modules give the missing result (a NaN, the missing date, is not). */
int pelo_outside_usable_range(double value) PELO_NOEXCEPT;

/* Evaluates `function` on `count` elements. Each date argument is given as
 * its values of `kind` (not PELO_TEXTS) with their offsets (or null), read at
 * index i * step (step 0: one value for all) and turned into date values as
 * pelo_date_values does, by the thread that evaluates them; the basis texts
 * likewise, at i * basis_step. A NaN date or a null basis text gives `na`; so
 * does the module's missing value. With `has_basis` 0 the function is called
 * with two arguments; a function that does not take them (DATDIF) gives `na`
 * throughout, as the host layer gives the missing value for a call a function
 * does not take. Returns the number of elements whose dates are given and
 * whose result is missing because the basis text names no basis of the
 * function; with a basis, `unknown` (count elements, or null for none) is set
 * to 1 for those and to 0 for the others. The elements go through the host
 * layer's column evaluation, or with `through_modules` through the modules'
 * entry points: the same results. They are shared out among at most `threads`
 * threads, this one among them, in runs of consecutive elements, each
 * evaluated on its own, so the results are the same for any number of
 * threads. */
ptrdiff_t pelo_evaluate(int function, ptrdiff_t count, int kind1, const double* values1, const double* offsets1,
                        int step1, int kind2, const double* values2, const double* offsets2, int step2, int has_basis,
                        const char* const* basis, const int* basis_lengths, int basis_step, double na, double* out,
                        int* unknown, int through_modules, int threads) PELO_NOEXCEPT;

/* Every core this process may use (its CPU affinity), from 1 to
 * pelo_max_threads(): the default number of threads, as in Python's package. */
int pelo_default_threads(void) PELO_NOEXCEPT;
/* The most threads one evaluation runs on, in every host of the modules. */
int pelo_max_threads(void) PELO_NOEXCEPT;

/* The host layer's working of one call of the function named `function` on
 * two date values (a NaN: the host's missing value), with the basis text of
 * `basis_length` bytes at `basis`, or with none when `basis` is null. Its JSON
 * document, text and picture are written one after the other into `out`
 * (their lengths into `lengths`) when `size` holds them all, and the total
 * length is returned either way; the working's result and status, and
 * whether the module agrees, go to `result`, `status` and `agrees`. When the
 * call cannot be worked out (a function explain does not know, a count of
 * arguments the function does not take), -1 and the reason in `message`. */
ptrdiff_t pelo_explain(const char* function, double date1, double date2, const char* basis, int basis_length, char* out,
                       size_t size, size_t lengths[3], double* result, int* status, int* agrees, char* message,
                       size_t message_size) PELO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
