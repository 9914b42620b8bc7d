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
 * from the directory `relative` to the one this extension's file is in, in
 * place of any earlier binding of this backend. Returns 0, or -1 with a
 * one-line reason in `message` (always zero-terminated).
 */
int pelo_bind(const char *directory, const char *relative, char *message, size_t size) PELO_NOTHROW;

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

#ifdef __cplusplus
}
#endif

#endif
