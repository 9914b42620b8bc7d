/* The package's .Call routines, in C: they read R's vectors a block at a
 * time through the read-only accessors (so ALTREP vectors are never expanded
 * into memory), hand each block to the evaluation (evaluation.cpp, which
 * calls no R API and throws nothing), and check for a user interrupt between
 * blocks. R_CheckUserInterrupt and Rf_error may jump out of this frame; no C++
 * object lives here, so nothing is skipped. Everything runs on R's thread. */

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "evaluation.h"

/* Elements per block: between two interrupt checks, and what a block's
 * buffers (allocated once per call, by R, freed when the call returns) hold
 * at most: no more than the call has elements, so that a short call does not
 * pay for buffers it does not use. */
#define BLOCK 4096
/* With several threads, a block is this many BLOCKs per thread, so that each
 * thread has enough of it to be worth its start; at most MOST_PER_BLOCK. */
#define BLOCKS_PER_THREAD 64
#define MOST_PER_BLOCK (1 << 22)

static size_t block_capacity(R_xlen_t elements, R_xlen_t block) {
  return elements < 1 ? 1 : elements < block ? (size_t)elements : (size_t)block;
}

/* How many faults of a kind a call reports: the count of all, and where the
 * first few are (their warning shows that many). */
#define SHOWN_FAULTS 3

typedef struct {
  double count;
  int shown;
  R_xlen_t index[SHOWN_FAULTS];   /* 0-based, into the argument */
  char reason[SHOWN_FAULTS][160]; /* for texts that are not dates */
} Faults;

static void note_fault(Faults* faults, R_xlen_t index, const char* reason) {
  if (faults->shown < SHOWN_FAULTS) {
    faults->index[faults->shown] = index;
    snprintf(faults->reason[faults->shown], sizeof faults->reason[0], "%s", reason);
    ++faults->shown;
  }
  faults->count += 1;
}

/* One date argument as the R side prepared it. */
typedef struct {
  const char* name;
  int kind;     /* enum pelo_date_kind */
  SEXP values;  /* double or integer (not for texts), or character */
  SEXP offsets; /* double, for POSIXct, or R_NilValue */
  R_xlen_t length;
  double* block; /* date values of the current block */
  double* raw;   /* values read from R */
  double* raw_offsets;
  int* integers;
  const char** texts;
  int* lengths;
  Faults unreadable; /* texts that are not dates: read as missing dates */
  Faults outside;    /* dates outside the usable range */
  /* The current block as read_block left it unconverted: values of a kind
   * (texts already read into date values, as host day numbers) and offsets. */
  int block_kind;
  const double* block_values;
  const double* block_offsets;
} DateArgument;

static void prepare(DateArgument* argument, const char* name, SEXP kind, SEXP values, SEXP offsets, R_xlen_t n,
                    R_xlen_t block) {
  argument->name = name;
  argument->kind = Rf_asInteger(kind);
  argument->values = values;
  argument->offsets = offsets;
  argument->length = XLENGTH(values);
  if (argument->kind < PELO_DAY_NUMBERS || argument->kind > PELO_TEXTS) Rf_error("%s: unknown kind of date", name);
  if (argument->kind == PELO_TEXTS ? TYPEOF(values) != STRSXP : TYPEOF(values) != REALSXP && TYPEOF(values) != INTSXP) {
    Rf_error("%s: the values are not of the type of their kind", name);
  }
  if (offsets != R_NilValue && (TYPEOF(offsets) != REALSXP || XLENGTH(offsets) != argument->length)) {
    Rf_error("%s: the offsets do not match the values", name);
  }
  const size_t capacity = block_capacity(argument->length == 1 ? 1 : n, block);
  argument->block = (double*)R_alloc(capacity, sizeof(double));
  argument->raw = (double*)R_alloc(capacity, sizeof(double));
  argument->raw_offsets = offsets == R_NilValue ? NULL : (double*)R_alloc(capacity, sizeof(double));
  argument->integers = TYPEOF(values) == INTSXP ? (int*)R_alloc(capacity, sizeof(int)) : NULL;
  argument->texts = argument->kind == PELO_TEXTS ? (const char**)R_alloc(capacity, sizeof(const char*)) : NULL;
  argument->lengths = argument->kind == PELO_TEXTS ? (int*)R_alloc(capacity, sizeof(int)) : NULL;
  memset(&argument->unreadable, 0, sizeof argument->unreadable);
  memset(&argument->outside, 0, sizeof argument->outside);
}

/* Whether a text is empty or blanks only: the empty field of a file, which
 * read.csv gives as "", is a missing date, as NA is. */
static int blank_text(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] != ' ' && text[i] != '\t') return 0;
  }
  return 1;
}

/* Whether element i of the argument's current block (as read_block left it)
 * is a date outside the usable range (a missing date is not). */
static int outside_at(const DateArgument* argument, R_xlen_t i) {
  double value = 0;
  pelo_date_values(argument->block_kind, argument->block_values + i,
                   argument->block_offsets != NULL ? argument->block_offsets + i : NULL, 1, &value);
  return pelo_outside_usable_range(value);
}

/* Whether any of the results is NA: a loop of comparisons alone, which the
 * compiler vectorises, so that a block without NA (the usual one) is passed
 * over at once rather than element by element. */
static int any_missing(const double* out, R_xlen_t count) {
  int any = 0;
  for (R_xlen_t i = 0; i < count; ++i) any |= out[i] != out[i];
  return any;
}

/* Notes the dates of a block outside the usable range once it is evaluated
 * (`out`, its results). Such a date always gives the missing result, so only
 * the elements whose result is missing are looked at, each converted again
 * here; an argument of one element is looked at once, with the first block. */
static void note_outside(DateArgument* argument, R_xlen_t start, R_xlen_t count, const double* out) {
  if (argument->length == 1) {
    if (start == 0 && outside_at(argument, 0)) note_fault(&argument->outside, 0, "");
    return;
  }
  for (R_xlen_t i = 0; i < count; ++i) {
    if (ISNAN(out[i]) && outside_at(argument, i)) note_fault(&argument->outside, start + i, "");
  }
}

/* Reads elements [start, start + count) of the argument (element 0 when it
 * has one element) and, with `convert`, converts them into date values in
 * `block`; without, leaves them as block_kind, block_values and block_offsets
 * for the evaluation to convert. Texts are read into date values here either
 * way: a text that is not a date is a missing date, noted with its reason. */
static void read_block(DateArgument* argument, R_xlen_t start, R_xlen_t count, int convert) {
  if (argument->length == 1) {
    if (start > 0) return;
    count = 1;
  }
  if (argument->kind == PELO_TEXTS) {
    for (R_xlen_t i = 0; i < count; ++i) {
      SEXP text = STRING_ELT(argument->values, start + i);
      const int missing = text == NA_STRING || blank_text(CHAR(text), LENGTH(text));
      argument->texts[i] = missing ? NULL : CHAR(text);
      argument->lengths[i] = missing ? 0 : LENGTH(text);
    }
    char reason[160];
    for (R_xlen_t from = 0; from < count;) {
      const R_xlen_t bad = pelo_text_date_values(argument->texts + from, argument->lengths + from, count - from,
                                                 argument->block + from, reason, sizeof reason);
      if (bad < 0) break;
      argument->block[from + bad] = NA_REAL;
      note_fault(&argument->unreadable, start + from + bad, reason);
      from += bad + 1;
    }
    argument->block_kind = PELO_DAY_NUMBERS;
    argument->block_values = argument->block;
    argument->block_offsets = NULL;
    return;
  }
  /* Doubles of an ordinary vector are read where they lie; an ALTREP
   * vector's are copied out through its region accessor. */
  const double* values = argument->raw;
  if (argument->integers != NULL) {
    INTEGER_GET_REGION(argument->values, start, count, argument->integers);
    for (R_xlen_t i = 0; i < count; ++i) {
      argument->raw[i] = argument->integers[i] == NA_INTEGER ? NA_REAL : (double)argument->integers[i];
    }
  } else if (ALTREP(argument->values)) {
    REAL_GET_REGION(argument->values, start, count, argument->raw);
  } else {
    values = REAL_RO(argument->values) + start;
  }
  const double* offsets = argument->raw_offsets;
  if (offsets != NULL) {
    if (ALTREP(argument->offsets)) {
      REAL_GET_REGION(argument->offsets, start, count, argument->raw_offsets);
    } else {
      offsets = REAL_RO(argument->offsets) + start;
    }
  }
  argument->block_kind = argument->kind;
  argument->block_values = values;
  argument->block_offsets = offsets;
  if (convert) pelo_date_values(argument->kind, values, offsets, count, argument->block);
}

/* The faults of the date arguments, for the R side's warnings: NULL when
 * there are none, else list(unreadable, outside), each NULL or
 * list(count, argument names, 1-based indices, reasons) of the first few. */
static SEXP date_faults(const DateArgument* const* arguments, int n_arguments) {
  int any = 0;
  for (int k = 0; k < n_arguments; ++k) any |= arguments[k]->unreadable.count > 0 || arguments[k]->outside.count > 0;
  if (!any) return R_NilValue;
  SEXP faults = PROTECT(Rf_allocVector(VECSXP, 2));
  for (int kind = 0; kind < 2; ++kind) {
    double count = 0;
    int shown = 0;
    for (int k = 0; k < n_arguments; ++k) {
      const Faults* f = kind == 0 ? &arguments[k]->unreadable : &arguments[k]->outside;
      count += f->count;
      shown += f->shown;
    }
    if (count == 0) continue;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, shown));
    SEXP indices = PROTECT(Rf_allocVector(REALSXP, shown));
    SEXP reasons = PROTECT(Rf_allocVector(STRSXP, shown));
    int at = 0;
    for (int k = 0; k < n_arguments; ++k) {
      const Faults* f = kind == 0 ? &arguments[k]->unreadable : &arguments[k]->outside;
      for (int i = 0; i < f->shown; ++i, ++at) {
        SET_STRING_ELT(names, at, Rf_mkChar(arguments[k]->name));
        REAL(indices)[at] = (double)f->index[i] + 1;
        SET_STRING_ELT(reasons, at, Rf_mkCharCE(f->reason[i], CE_UTF8));
      }
    }
    SEXP entry = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(entry, 0, Rf_ScalarReal(count));
    SET_VECTOR_ELT(entry, 1, names);
    SET_VECTOR_ELT(entry, 2, indices);
    SET_VECTOR_ELT(entry, 3, reasons);
    SET_VECTOR_ELT(faults, kind, entry);
    UNPROTECT(4);
  }
  UNPROTECT(1);
  return faults;
}

/* .Call(C_evaluate, function, n, kind1, values1, offsets1, kind2, values2,
 * offsets2, basis, threads): the results of `function` (0 YRDIF, 1 DATDIF)
 * over n elements; each argument has n elements or one. basis is NULL (YRDIF's
 * call with two arguments) or a character vector. threads: at most this many
 * threads evaluate each block, converting its dates (R's thread among them;
 * the values are read, and interrupts looked at, on R's thread between
 * blocks); -1: every core this process may use. Returns list(results,
 * unknown, faults): unknown is NULL, or when some result is missing because
 * its basis text names no basis (its dates given), a logical vector of n
 * marking those; faults those of the dates (date_faults). */
/* Asks the kernel to back a large new result vector with huge pages where it
 * may (transparent huge pages in the "madvise" mode, the usual one), as numpy
 * does for its own large arrays: the vector's first writes then fault once per
 * 2 MiB rather than per 4 KiB, which otherwise costs more per element than the
 * evaluation. Only advice: the memory, its contents and R's hold on it are
 * unchanged, and a kernel that declines changes nothing. */
static void advise_huge_pages(double* values, R_xlen_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = (uintptr_t)1 << 21;
  const uintptr_t start = ((uintptr_t)values + huge - 1) & ~(huge - 1);
  const uintptr_t end = ((uintptr_t)(values + n)) & ~(huge - 1);
  if (end > start) (void)madvise((void*)start, end - start, MADV_HUGEPAGE);
#else
  (void)values;
  (void)n;
#endif
}

static SEXP evaluate(SEXP function, SEXP size, SEXP kind1, SEXP values1, SEXP offsets1, SEXP kind2, SEXP values2,
                     SEXP offsets2, SEXP basis, SEXP threads_argument) {
  char message[600];
  if (pelo_bind(message, sizeof message) != 0) Rf_error("pelo cannot bind its module files: %s", message);
  const int which = Rf_asInteger(function);
  if (which != PELO_YRDIF && which != PELO_DATDIF) Rf_error("unknown function");
  const double n_value = Rf_asReal(size);
  if (!(n_value >= 0) || n_value > (double)R_XLEN_T_MAX) Rf_error("invalid size");
  const R_xlen_t n = (R_xlen_t)n_value;
  int threads = Rf_asInteger(threads_argument);
  if (threads == -1) threads = pelo_default_threads();
  if (threads < 1 || threads > pelo_max_threads()) Rf_error("invalid number of threads");
  R_xlen_t block = BLOCK;
  if (threads > 1) block = (R_xlen_t)BLOCK * BLOCKS_PER_THREAD * threads;
  if (block > MOST_PER_BLOCK) block = MOST_PER_BLOCK;

  DateArgument first, second;
  prepare(&first, "date1", kind1, values1, offsets1, n, block);
  prepare(&second, "date2", kind2, values2, offsets2, n, block);
  const int has_basis = basis != R_NilValue;
  if (has_basis && TYPEOF(basis) != STRSXP) Rf_error("`basis` must be a character vector");
  const R_xlen_t basis_length = has_basis ? XLENGTH(basis) : 1;
  const DateArgument* arguments[] = {&first, &second};
  for (int k = 0; k < 2; ++k) {
    if (arguments[k]->length != n && arguments[k]->length != 1) Rf_error("`%s` has the wrong size", arguments[k]->name);
  }
  if (basis_length != n && basis_length != 1) Rf_error("`basis` has the wrong size");

  const size_t basis_capacity = block_capacity(basis_length == 1 ? 1 : n, block);
  const char** texts = (const char**)R_alloc(basis_capacity, sizeof(const char*));
  int* lengths = (int*)R_alloc(basis_capacity, sizeof(int));
  /* The block's marks of bases that name none; the vector of all marks is
   * made only when a block has one. */
  int* marks = has_basis ? (int*)R_alloc(block_capacity(n, block), sizeof(int)) : NULL;
  /* options(pelo.through_modules = TRUE): every element through the modules'
   * entry points rather than the host layer's column evaluation (the same
   * results), for checking and for benchmarks. */
  const int through_modules = Rf_asLogical(Rf_GetOption1(Rf_install("pelo.through_modules"))) == TRUE;
  SEXP result = PROTECT(Rf_allocVector(REALSXP, n));
  double* out = REAL(result);
  advise_huge_pages(out, n);
  SEXP unknown = R_NilValue;
  PROTECT_INDEX unknown_index;
  PROTECT_WITH_INDEX(unknown, &unknown_index);
  for (R_xlen_t start = 0; start < n; start += block) {
    const R_xlen_t count = n - start < block ? n - start : block;
    read_block(&first, start, count, 0);
    read_block(&second, start, count, 0);
    if (has_basis && (basis_length != 1 || start == 0)) {
      const R_xlen_t read = basis_length == 1 ? 1 : count;
      for (R_xlen_t i = 0; i < read; ++i) {
        SEXP text = STRING_ELT(basis, (basis_length == 1 ? 0 : start) + i);
        texts[i] = text == NA_STRING ? NULL : CHAR(text);
        lengths[i] = text == NA_STRING ? 0 : LENGTH(text);
      }
    }
    const ptrdiff_t marked = pelo_evaluate(
        which, count, first.block_kind, first.block_values, first.block_offsets, first.length == 1 ? 0 : 1,
        second.block_kind, second.block_values, second.block_offsets, second.length == 1 ? 0 : 1, has_basis, texts,
        lengths, basis_length == 1 ? 0 : 1, NA_REAL, out + start, marks, through_modules, threads);
    if (any_missing(out + start, count)) {
      note_outside(&first, start, count, out + start);
      note_outside(&second, start, count, out + start);
    }
    if (marked > 0) {
      if (unknown == R_NilValue) {
        unknown = Rf_allocVector(LGLSXP, n);
        REPROTECT(unknown, unknown_index);
        memset(LOGICAL(unknown), 0, (size_t)n * sizeof(int));
      }
      memcpy(LOGICAL(unknown) + start, marks, (size_t)count * sizeof(int));
    }
    R_CheckUserInterrupt();
  }
  SEXP value = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(value, 0, result);
  SET_VECTOR_ELT(value, 1, unknown);
  SET_VECTOR_ELT(value, 2, date_faults(arguments, 2));
  UNPROTECT(3);
  return value;
}

/* .Call(C_day_numbers, kind, values, offsets): the host date values of one
 * date argument as the R side prepared it, NA where a date is missing (a
 * text that is not a date among them), and the faults of its texts:
 * list(values, faults), as date_faults gives them. */
static SEXP day_numbers(SEXP kind, SEXP values, SEXP offsets) {
  const R_xlen_t n = XLENGTH(values);
  DateArgument dates;
  prepare(&dates, "dates", kind, values, offsets, n, BLOCK);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, n));
  double* out = REAL(result);
  for (R_xlen_t start = 0; start < n; start += BLOCK) {
    const R_xlen_t count = n - start < BLOCK ? n - start : BLOCK;
    read_block(&dates, start, count, 1);
    for (R_xlen_t i = 0; i < count; ++i) {
      out[start + i] = ISNAN(dates.block[i]) ? NA_REAL : dates.block[i];
    }
    R_CheckUserInterrupt();
  }
  /* Dates outside the usable range are values here, not faults. */
  dates.outside.count = 0;
  dates.outside.shown = 0;
  const DateArgument* arguments[] = {&dates};
  SEXP value = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(value, 0, result);
  SET_VECTOR_ELT(value, 1, date_faults(arguments, 1));
  UNPROTECT(2);
  return value;
}

/* .Call(C_explain, function, kind1, values1, offsets1, kind2, values2,
 * offsets2, basis): the working of one call of the function named `function`
 * on one date each, as the R side prepared them; basis is NULL (no basis) or
 * one text. Returns list(json, text, svg, result, status, agrees). */
static SEXP explain(SEXP function, SEXP kind1, SEXP values1, SEXP offsets1, SEXP kind2, SEXP values2, SEXP offsets2,
                    SEXP basis) {
  if (TYPEOF(function) != STRSXP || XLENGTH(function) != 1 || STRING_ELT(function, 0) == NA_STRING) {
    Rf_error("`fun` must be one function name");
  }
  DateArgument first, second;
  prepare(&first, "date1", kind1, values1, offsets1, 1, BLOCK);
  prepare(&second, "date2", kind2, values2, offsets2, 1, BLOCK);
  if (first.length != 1 || second.length != 1) Rf_error("explain works out one call: one date each");
  read_block(&first, 0, 1, 1);
  read_block(&second, 0, 1, 1);
  const char* text = NULL;
  int text_length = 0;
  if (basis != R_NilValue) {
    if (TYPEOF(basis) != STRSXP || XLENGTH(basis) != 1 || STRING_ELT(basis, 0) == NA_STRING) {
      Rf_error("`basis` must be one text");
    }
    text = CHAR(STRING_ELT(basis, 0));
    text_length = LENGTH(STRING_ELT(basis, 0));
  }
  const char* name = CHAR(STRING_ELT(function, 0));
  size_t lengths[3];
  double result = 0.0;
  int status = 0;
  int agrees = 0;
  char message[600];
  /* Once for the lengths, once into a buffer of R's that holds them. */
  ptrdiff_t total = pelo_explain(name, first.block[0], second.block[0], text, text_length, NULL, 0, lengths, &result,
                                 &status, &agrees, message, sizeof message);
  if (total < 0) Rf_errorcall(R_NilValue, "%s", message);
  char* out = R_alloc((size_t)total + 1, 1);
  total = pelo_explain(name, first.block[0], second.block[0], text, text_length, out, (size_t)total, lengths, &result,
                       &status, &agrees, message, sizeof message);
  if (total < 0) Rf_errorcall(R_NilValue, "%s", message);
  SEXP value = PROTECT(Rf_allocVector(VECSXP, 6));
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    SET_VECTOR_ELT(value, i, Rf_ScalarString(Rf_mkCharLenCE(out + at, (int)lengths[i], CE_UTF8)));
    at += lengths[i];
  }
  SET_VECTOR_ELT(value, 3, Rf_ScalarReal(ISNAN(result) ? NA_REAL : result));
  SET_VECTOR_ELT(value, 4, Rf_ScalarInteger(status));
  SET_VECTOR_ELT(value, 5, Rf_ScalarLogical(agrees));
  UNPROTECT(1);
  return value;
}

/* Through void (*)(void), the type that stands for any function. */
static const R_CallMethodDef call_methods[] = {
    {"evaluate", (DL_FUNC)(void (*)(void))evaluate, 10},
    {"day_numbers", (DL_FUNC)(void (*)(void))day_numbers, 3},
    {"explain", (DL_FUNC)(void (*)(void))explain, 8},
    {NULL, NULL, 0},
};

void R_init_pelo(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
