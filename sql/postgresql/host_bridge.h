/*
 * The PostgreSQL extension's way into the host layer. The extension's
 * PostgreSQL side is C and raises its errors with ereport, which unwinds with
 * longjmp; the host side is C++. Nothing here throws and nothing here is
 * jumped over: every C++ exception is caught inside and becomes a return value
 * with a message, so that no C++ frame is ever between an ereport and the
 * PostgreSQL frame it returns to.
 */
#ifndef PELO_HOST_BRIDGE_H
#define PELO_HOST_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PELO_NOTHROW noexcept
extern "C" {
#else
#define PELO_NOTHROW
#endif

/*
 * Binds pelomane.so and pelocrim.so from `directory`, or, when it is empty,
 * from the directory `relative` to the one this extension's file is in: once
 * per backend, which keeps the first binding for its life. Returns 0 when the
 * modules are bound from that directory (now or before); 1 when this backend
 * bound them from another one, whose path is then in `message`; -1, binding
 * nothing, with a one-line reason in `message`. `message` is always
 * zero-terminated (when `size` is not 0).
 */
int pelo_bind(const char *directory, const char *relative, char *message, size_t size) PELO_NOTHROW;

/*
 * 1 when this backend has bound the modules from a directory other than the
 * one `directory` and `relative` name (as pelo_bind reads them; one that
 * cannot be resolved is another), with the bound directory's path in `bound`;
 * 0 when it has bound none, or bound them from that directory.
 */
int pelo_bound_elsewhere(const char *directory, const char *relative, char *bound, size_t size) PELO_NOTHROW;

/*
 * The host's date value of a moment `ticks` of `ticks_per_day` from the start
 * of the host's day `epoch_day`, by the host layer's one rule for moments.
 */
double pelo_moment_value(int64_t ticks, int64_t ticks_per_day, int64_t epoch_day) PELO_NOTHROW;

/*
 * One call of an entry point, the modules being bound: YRDIF with two
 * arguments (`basis` null), YRDIF and DATDIF with a basis of `length` bytes.
 * Return 1 with the result in `*result`, or 0 for the modules' missing value.
 */
int pelo_yrdif(double date1, double date2, const char *basis, int length, double *result) PELO_NOTHROW;
int pelo_datdif(double date1, double date2, const char *basis, int length, double *result) PELO_NOTHROW;

/*
 * The same calls through the host layer's column evaluation, which gives the
 * module's bits without calling it (refhost/column.h): the basis of `length`
 * bytes recognised once, as YRDIF (`yrdif` 1) or DATDIF (0) recognises it,
 * into a code that pelo_evaluate takes for every row of that text; the two
 * dates evaluated with that code (`with_basis` 1) or without a basis argument
 * (0). pelo_evaluate returns what pelo_yrdif and pelo_datdif return.
 */
int32_t pelo_recognise(int yrdif, const char *basis, int length) PELO_NOTHROW;
/* 1 when the column evaluation gives the bound modules' bits (they were built
 * with this extension, from its commit); 0 when every row must call them. */
int pelo_column_evaluation(void) PELO_NOTHROW;
int pelo_evaluate(int yrdif, int with_basis, int32_t basis_code, double date1, double date2,
                  double *result) PELO_NOTHROW;

/*
 * The host layer's working of one call, the modules being bound: the function
 * named by the `function_length` bytes at `function`, two date values, and a
 * basis of `length` bytes, or none when `basis` is null. Its JSON document is
 * written into `out` when `size` holds it and a terminating zero byte, and its
 * length is returned either way; `*agrees` says whether the module gave the
 * working's bits. -1 with a one-line reason in `message` when the call cannot
 * be worked out (a function explain does not know, a count of arguments the
 * function does not take).
 */
ptrdiff_t pelo_explain(const char *function, int function_length, double date1, double date2, const char *basis,
                       int length, char *out, size_t size, int *agrees, char *message,
                       size_t message_size) PELO_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif
