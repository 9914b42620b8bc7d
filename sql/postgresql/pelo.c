/*
 * The PostgreSQL extension: yrdif(date1, date2 [, basis]) and
 * datdif(date1, date2, basis) on date, timestamp and timestamptz, evaluated by
 * the function modules pelomane.so and pelocrim.so through the host layer
 * (host_bridge.h).
 *
 * Each backend (and each parallel worker) binds the modules once, at its first
 * call, from the directory in the setting pelo.module_directory or, when that
 * is empty, from the pelo directory of the installation this file belongs to.
 * The setting chooses which shared libraries the server loads, so only a
 * superuser may change it.
 *
 * A date becomes the host's day number (day 0 is 1960-01-01); a timestamp, a
 * moment, becomes a date value by the host layer's rule for moments (the
 * greatest double not after it, so it never leaves its day); a timestamptz is
 * read as the moment of the session's time zone that it shows, as ::timestamp
 * and ::date read it. Infinite values and a missing result give NULL; the
 * functions are strict, so NULL in gives NULL.
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

#include "host_bridge.h"

PG_MODULE_MAGIC;

/* 2000-01-01, PostgreSQL's day 0, as the host's day number. */
#define HOST_DAY_OF_POSTGRES_EPOCH 14610

static char *module_directory = NULL;
static bool binding_current = false;

/* What PostgreSQL looks up by name; everything else is hidden. */
PGDLLEXPORT void _PG_init(void);
PGDLLEXPORT Datum pelo_yrdif_date(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_datdif_date(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_yrdif_timestamp(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_datdif_timestamp(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_yrdif_timestamptz(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_datdif_timestamptz(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(pelo_yrdif_date);
PG_FUNCTION_INFO_V1(pelo_datdif_date);
PG_FUNCTION_INFO_V1(pelo_yrdif_timestamp);
PG_FUNCTION_INFO_V1(pelo_datdif_timestamp);
PG_FUNCTION_INFO_V1(pelo_yrdif_timestamptz);
PG_FUNCTION_INFO_V1(pelo_datdif_timestamptz);

static bool
check_module_directory(char **newval, void **extra, GucSource source)
{
	if (**newval != '\0' && **newval != '/')
	{
		GUC_check_errdetail("The module directory must be an absolute path.");
		return false;
	}
	return true;
}

static void
assign_module_directory(const char *newval, void *extra)
{
	binding_current = false;
}

void
_PG_init(void)
{
	DefineCustomStringVariable("pelo.module_directory",
							   "Directory of the function modules pelomane.so and pelocrim.so.",
							   "Empty: the pelo directory of the installation the extension belongs to. "
							   "It chooses which shared libraries the server loads: superusers only.",
							   &module_directory, "", PGC_SUSET, 0,
							   check_module_directory, assign_module_directory, NULL);
	MarkGUCPrefixReserved("pelo");
}

/* Binds the modules unless this backend holds a binding for the setting. */
static void
ensure_bound(void)
{
	char		message[1024];

	if (binding_current)
		return;
	if (pelo_bind(module_directory != NULL ? module_directory : "", PELO_RELATIVE_MODULE_DIR,
				  message, sizeof message) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
				 errmsg("pelo: cannot bind the function modules: %s", message),
				 errhint("The modules are looked for in pelo.module_directory, or, when it is empty, "
						 "in the pelo directory of the installation.")));
	binding_current = true;
}

/*
 * How a date argument becomes a date value; false for an infinite one. Each
 * takes the argument's Datum as PostgreSQL passes it.
 */
typedef bool (*DayOf) (Datum value, double *day);

static bool
date_day(Datum value, double *day)
{
	DateADT		date = DatumGetDateADT(value);

	if (DATE_NOT_FINITE(date))
		return false;
	*day = (double) date + HOST_DAY_OF_POSTGRES_EPOCH;
	return true;
}

/* A timestamp's date value, by the host layer's rule for moments. */
static bool
timestamp_day(Datum value, double *day)
{
	Timestamp	timestamp = DatumGetTimestamp(value);

	if (TIMESTAMP_NOT_FINITE(timestamp))
		return false;
	*day = pelo_moment_value(timestamp, USECS_PER_DAY, HOST_DAY_OF_POSTGRES_EPOCH);
	return true;
}

/*
 * A timestamptz's date value: the moment the session's time zone shows for
 * it, as the cast to timestamp gives it.
 */
static bool
timestamptz_day(Datum value, double *day)
{
	if (TIMESTAMP_NOT_FINITE(DatumGetTimestampTz(value)))
		return false;
	return timestamp_day(DirectFunctionCall1(timestamptz_timestamp, value), day);
}

typedef enum
{
	FUNCTION_YRDIF,
	FUNCTION_DATDIF
} Function;

/*
 * One call: the first two arguments read as date values by `day_of`, the
 * basis (if any) the third argument.
 */
static Datum
evaluate(FunctionCallInfo fcinfo, Function function, DayOf day_of)
{
	double		date1;
	double		date2;
	double		result;
	int			found;
	const char *bytes = NULL;
	int			length = 0;

	if (!day_of(PG_GETARG_DATUM(0), &date1) || !day_of(PG_GETARG_DATUM(1), &date2))
		PG_RETURN_NULL();
	ensure_bound();
	if (PG_NARGS() == 3)
	{
		text	   *basis = PG_GETARG_TEXT_PP(2);

		bytes = VARDATA_ANY(basis);
		length = VARSIZE_ANY_EXHDR(basis);
	}
	found = function == FUNCTION_YRDIF ? pelo_yrdif(date1, date2, bytes, length, &result)
		: pelo_datdif(date1, date2, bytes, length, &result);
	if (!found)
		PG_RETURN_NULL();
	PG_RETURN_FLOAT8(result);
}

Datum
pelo_yrdif_date(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_YRDIF, date_day);
}

Datum
pelo_datdif_date(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_DATDIF, date_day);
}

Datum
pelo_yrdif_timestamp(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_YRDIF, timestamp_day);
}

Datum
pelo_datdif_timestamp(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_DATDIF, timestamp_day);
}

Datum
pelo_yrdif_timestamptz(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_YRDIF, timestamptz_day);
}

Datum
pelo_datdif_timestamptz(PG_FUNCTION_ARGS)
{
	return evaluate(fcinfo, FUNCTION_DATDIF, timestamptz_day);
}
