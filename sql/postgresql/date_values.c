/*
 * Shifts PostgreSQL's day and microsecond counts from their 2000 origin to the host's 1960 one,
 * turning infinities away before any arithmetic.
 */
#include "postgres.h"

#include "datatype/timestamp.h"
#include "utils/date.h"

#include "date_values.h"
#include "host_bridge.h"

/* The server's representations, as the interface above gives them. */
StaticAssertDecl(sizeof(DateADT) == sizeof(int32_t), "DateADT is a 32-bit day count");
StaticAssertDecl(sizeof(Timestamp) == sizeof(int64_t), "Timestamp is a 64-bit count of microseconds");

bool
pelo_date_value_of_date(int32_t date, double *value)
{
	/* The infinities are the extreme int32 values and would otherwise pass as ordinary days. Day 0
	   becomes 14610 (40 * 365 + 10 leap days). */
	if (DATE_NOT_FINITE((DateADT) date))
		return false;
	*value = (double) date + (double) pelo_host_day_of_postgres_epoch;
	return true;
}

bool
pelo_date_value_of_timestamp(int64_t timestamp, double *value)
{
	if (TIMESTAMP_NOT_FINITE((Timestamp) timestamp))
		return false;
	*value = pelo_moment_value(timestamp, USECS_PER_DAY, pelo_host_day_of_postgres_epoch);
	return true;
}
