/*
 * The PostgreSQL extension: yrdif(date1, date2 [, basis]) and
 * datdif(date1, date2, basis) on date, timestamp and timestamptz, evaluated by
 * the function modules pelomane.so and pelocrim.so through the host layer
 * (host_bridge.h).
 *
 * Each backend (and each parallel worker) binds the modules once, at its first
 * call, from the directory in the setting pelo.module_directory or, when that
 * is empty, from the copies in pelo-modules beside this file (installed with
 * it, so that it finds them wherever the rest of the tree lies), and keeps
 * them for its life: the functions are IMMUTABLE, so one backend's results
 * must all come from the same module files. After the binding, SET of
 * the setting to another directory is refused; a new value from the
 * configuration file (a reload) is kept for new backends; and should the
 * setting come to name another directory all the same (RESET, or a SET
 * rolled back, after the first call), the calls fail until it names the bound
 * directory again. The setting chooses which shared libraries the server
 * loads, so only a superuser may change it.
 *
 * A date becomes the host's day number (day 0 is 1960-01-01); a timestamp, a
 * moment, becomes a date value by the host layer's rule for moments (the
 * greatest double not after it, so it never leaves its day); a timestamptz is
 * read as the moment of the session's time zone that it shows, as ::timestamp
 * and ::date read it (date_values.h). Infinite values and a missing result
 * give NULL; the functions are strict, so NULL in gives NULL.
 *
 * pelo_explain(function, date1, date2 [, basis]) gives the host layer's
 * working of one call as jsonb, its dates read as the functions read them:
 * strict, so NULL in gives NULL, and NULL for an infinite date (as the
 * functions give); without the basis, the call with two arguments (YRDIF's
 * age basis; DATDIF takes no such call: an error). Its texts are the bytes
 * of the arguments, in any server encoding.
 */
#include "postgres.h"

#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

#include "date_values.h"
#include "host_bridge.h"

PG_MODULE_MAGIC;

static char *module_directory = NULL;
/* Every row through the modules' entry points rather than the host layer's
 * column evaluation (the same results): for checking and for benchmarks. */
static bool through_modules = false;
/* This backend has bound the modules (it keeps them). */
static bool bound = false;
/* The setting names the bound directory: checked at the binding, and again at
 * the first call after each change of the setting. */
static bool setting_checked = false;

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
PGDLLEXPORT Datum pelo_explain_date(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_explain_timestamp(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum pelo_explain_timestamptz(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(pelo_explain_date);
PG_FUNCTION_INFO_V1(pelo_explain_timestamp);
PG_FUNCTION_INFO_V1(pelo_explain_timestamptz);

/*
 * A value must be an absolute path or empty. In a backend that has bound the
 * modules, a value naming another directory is checked by where it comes
 * from: the test of a value for ALTER ROLE, ALTER DATABASE or a function's
 * SET clause is for later sessions, and passes; SET in the session is
 * refused; a new value of the configuration file (a reload; ALTER SYSTEM's
 * test of the value it writes) leaves this backend's value as it is, so that
 * the backend and the parallel workers it starts go on naming the modules it
 * bound, and only new backends take it.
 */
static bool
check_module_directory(char **newval, void **extra, GucSource source)
{
	char		bound_directory[1024];
	char	   *kept;

	if (**newval != '\0' && **newval != '/')
	{
		GUC_check_errdetail("The module directory must be an absolute path.");
		return false;
	}
	if (source == PGC_S_TEST ||
		!pelo_bound_elsewhere(*newval, PELO_MODULE_DIR_NAME, bound_directory, sizeof bound_directory))
		return true;
	if (source > PGC_S_INTERACTIVE)
	{
		GUC_check_errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM);
		GUC_check_errmsg("pelo.module_directory cannot be changed in a session that has bound the function modules");
		GUC_check_errdetail("This session bound them from \"%s\" at its first call and keeps them, "
							"since the functions are IMMUTABLE.", bound_directory);
		GUC_check_errhint("A new value applies to new sessions: set it before their first call, "
						  "or with ALTER ROLE, ALTER DATABASE or ALTER SYSTEM.");
		return false;
	}
	/* GUC's string values are malloc'd in this version of the server. */
	kept = strdup(module_directory != NULL ? module_directory : "");
	if (kept == NULL)
		return false;
	ereport(LOG,
			(errmsg("pelo.module_directory \"%s\" applies to new sessions only: this backend keeps the "
					"function modules it bound from \"%s\"", *newval, bound_directory)));
	free(*newval);
	*newval = kept;
	return true;
}

static void
assign_module_directory(const char *newval, void *extra)
{
	setting_checked = false;
}

void
_PG_init(void)
{
	DefineCustomStringVariable("pelo.module_directory",
							   "Directory of the function modules pelomane.so and pelocrim.so.",
							   "Empty: the pelo directory of the installation the extension belongs to. "
							   "Each session binds the modules once, at its first call, and keeps them. "
							   "It chooses which shared libraries the server loads: superusers only.",
							   &module_directory, "", PGC_SUSET, 0,
							   check_module_directory, assign_module_directory, NULL);
	DefineCustomBoolVariable("pelo.through_modules",
							 "Evaluates every row through the function modules' entry points.",
							 "Off: the rows go through the host layer's column evaluation, which gives the "
							 "modules' results without calling them, the basis recognised once per query. "
							 "On: each row is a call of the module, for checking and for benchmarks.",
							 &through_modules, false, PGC_USERSET, 0, NULL, NULL, NULL);
	MarkGUCPrefixReserved("pelo");
}

/*
 * Binds the modules at this backend's first call; at the first call after a
 * change of the setting, checks that it still names the bound directory.
 */
static void
ensure_bound(void)
{
	char		message[1024];
	int			status;

	if (bound && setting_checked)
		return;
	status = pelo_bind(module_directory != NULL ? module_directory : "", PELO_MODULE_DIR_NAME,
					   message, sizeof message);
	if (status < 0)
		ereport(ERROR,
				(errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
				 errmsg("pelo: cannot bind the function modules: %s", message),
				 errhint("The modules are looked for in pelo.module_directory, or, when it is empty, "
						 "in " PELO_MODULE_DIR_NAME " beside the extension's pelo.so.")));
	if (status > 0)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("pelo: pelo.module_directory no longer names the directory this session bound the "
						"function modules from"),
				 errdetail("This session bound them from \"%s\" at its first call and keeps them, "
						   "since the functions are IMMUTABLE.", message),
				 errhint("Set pelo.module_directory back to that directory, or call the functions in a new "
						 "session.")));
	bound = true;
	setting_checked = true;
}

/*
 * How a date argument becomes a date value; false for an infinite one. Each
 * takes the argument's Datum as PostgreSQL passes it.
 */
typedef bool (*DayOf) (Datum value, double *day);

static bool
date_day(Datum value, double *day)
{
	return pelo_date_value_of_date(DatumGetDateADT(value), day);
}

static bool
timestamp_day(Datum value, double *day)
{
	return pelo_date_value_of_timestamp(DatumGetTimestamp(value), day);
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
 * The basis code of the call's basis text, recognised once per text: kept in
 * the call site's fn_extra with a copy of the text, in the memory of the call
 * site (which lasts as long as the query), and used again while the text is
 * the same, as it is for every row where the basis is a constant.
 */
typedef struct BasisKept
{
	int32		code;
	int			length;
	int			capacity;
	char		bytes[FLEXIBLE_ARRAY_MEMBER];
} BasisKept;

static int32
basis_code(FunctionCallInfo fcinfo, Function function, const char *bytes, int length)
{
	BasisKept  *kept = (BasisKept *) fcinfo->flinfo->fn_extra;

	if (kept != NULL && kept->length == length && memcmp(kept->bytes, bytes, length) == 0)
		return kept->code;
	if (kept == NULL || kept->capacity < length)
	{
		if (kept != NULL)
			pfree(kept);
		kept = (BasisKept *) MemoryContextAlloc(fcinfo->flinfo->fn_mcxt,
												offsetof(BasisKept, bytes) + Max(length, 16));
		kept->capacity = Max(length, 16);
		fcinfo->flinfo->fn_extra = kept;
	}
	kept->code = pelo_recognise(function == FUNCTION_YRDIF, bytes, length);
	kept->length = length;
	memcpy(kept->bytes, bytes, length);
	return kept->code;
}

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
	/* Through the modules when asked, or when they are not this build's. */
	if (through_modules || !pelo_column_evaluation())
		found = function == FUNCTION_YRDIF ? pelo_yrdif(date1, date2, bytes, length, &result)
			: pelo_datdif(date1, date2, bytes, length, &result);
	else
		found = pelo_evaluate(function == FUNCTION_YRDIF, PG_NARGS() == 3,
							  PG_NARGS() == 3 ? basis_code(fcinfo, function, bytes, length) : 0,
							  date1, date2, &result);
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

/*
 * The document with its texts in the server's encoding, rewritten in place.
 * The host layer writes a JSON string of any bytes: bytes that form UTF-8 as
 * they are, each other byte of 0x80 and above as the escape of the character
 * of its value (\u0080 to \u00ff). In a UTF-8 database the arguments' texts
 * are UTF-8 and the document is theirs as it stands. In any other, each such
 * escape becomes its byte again, so that every string holds the bytes of the
 * argument it shows, text of the server's encoding, as jsonb_in reads it: no
 * escape is left for it to convert from Unicode (SQL_ASCII has no conversion,
 * and another encoding would give other characters than the argument's).
 */
static int
hex_value(char digit)
{
	return digit <= '9' ? digit - '0' : digit - 'a' + 10;
}

static void
document_in_server_encoding(char *document)
{
	const char *from = document;
	char	   *to = document;

	if (GetDatabaseEncoding() == PG_UTF8)
		return;
	while (*from != '\0')
	{
		if (from[0] == '\\' && from[1] == 'u' && from[2] == '0' && from[3] == '0' &&
			from[4] != '\0' && strchr("89abcdef", from[4]) != NULL &&
			from[5] != '\0' && strchr("0123456789abcdef", from[5]) != NULL)
		{
			*to++ = (char) (hex_value(from[4]) * 16 + hex_value(from[5]));
			from += 6;
		}
		else if (from[0] == '\\' && from[1] != '\0')
		{
			/* Any other escape, \\ included, is copied whole. */
			*to++ = *from++;
			*to++ = *from++;
		}
		else
			*to++ = *from++;
	}
	*to = '\0';
}

/*
 * pelo_explain: the working of one call as jsonb, from the host layer's JSON
 * document (written once to learn its length, once into memory of the call's
 * context).
 */
static Datum
explain(FunctionCallInfo fcinfo, DayOf day_of)
{
	double		date1;
	double		date2;
	text	   *function;
	const char *bytes = NULL;
	int			length = 0;
	char		message[1024];
	char	   *document;
	int			agrees = 0;
	ptrdiff_t	size;

	/*
	 * Declared STRICT from version 1.3 of the extension; a database still at
	 * 1.2 declares it not strict with the basis defaulting to NULL, and a
	 * NULL basis there is the call without one, as 1.2 gave it.
	 */
	if (PG_ARGISNULL(0) || PG_ARGISNULL(1) || PG_ARGISNULL(2))
		PG_RETURN_NULL();
	if (!day_of(PG_GETARG_DATUM(1), &date1) || !day_of(PG_GETARG_DATUM(2), &date2))
		PG_RETURN_NULL();
	ensure_bound();
	function = PG_GETARG_TEXT_PP(0);
	if (PG_NARGS() > 3 && !PG_ARGISNULL(3))
	{
		text	   *basis = PG_GETARG_TEXT_PP(3);

		bytes = VARDATA_ANY(basis);
		length = VARSIZE_ANY_EXHDR(basis);
	}
	size = pelo_explain(VARDATA_ANY(function), VARSIZE_ANY_EXHDR(function), date1, date2, bytes, length, NULL, 0,
						&agrees, message, sizeof message);
	if (size < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("pelo_explain: %s", message)));
	document = palloc((Size) size + 1);
	size = pelo_explain(VARDATA_ANY(function), VARSIZE_ANY_EXHDR(function), date1, date2, bytes, length, document,
						(size_t) size + 1, &agrees, message, sizeof message);
	if (size < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("pelo_explain: %s", message)));
	document_in_server_encoding(document);
	if (!agrees)
		ereport(WARNING,
				(errmsg("pelo_explain: MISMATCH: the working disagrees with the module's result, so it is wrong")));
	PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum(document)));
}

Datum
pelo_explain_date(PG_FUNCTION_ARGS)
{
	return explain(fcinfo, date_day);
}

Datum
pelo_explain_timestamp(PG_FUNCTION_ARGS)
{
	return explain(fcinfo, timestamp_day);
}

Datum
pelo_explain_timestamptz(PG_FUNCTION_ARGS)
{
	return explain(fcinfo, timestamptz_day);
}
