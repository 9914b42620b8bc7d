/*
 * How the extension's date and timestamp arguments become the host's date
 * values (day 0 is 1960-01-01, the time of day the fraction). Plain C on
 * PostgreSQL's representations, with no call into the server, so that the
 * tests run it outside the server, sanitizers included.
 */
#ifndef PELO_DATE_VALUES_H
#define PELO_DATE_VALUES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 2000-01-01, PostgreSQL's day 0, as the host's day number: derived from the
 * host layer's calendar (host_bridge.cpp). */
extern const int64_t pelo_host_day_of_postgres_epoch;

/*
 * A date (PostgreSQL's DateADT: days from 2000-01-01) as the host's day
 * number in `*value`; false, leaving `*value` alone, for infinity and
 * -infinity.
 */
bool pelo_date_value_of_date(int32_t date, double *value);

/*
 * A timestamp (PostgreSQL's Timestamp: microseconds from 2000-01-01 00:00) as
 * a date value by the host layer's rule for moments, so that it never leaves
 * its own day; false, leaving `*value` alone, for infinity and -infinity.
 */
bool pelo_date_value_of_timestamp(int64_t timestamp, double *value);

#ifdef __cplusplus
}
#endif

#endif
