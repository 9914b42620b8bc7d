-- pelo 1.0: yrdif and datdif on date and on timestamp.

\echo Use "CREATE EXTENSION pelo" to load this file. \quit

CREATE FUNCTION yrdif(date1 date, date2 date)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_date'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION yrdif(date1 date, date2 date, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_date'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION datdif(date1 date, date2 date, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_datdif_date'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION yrdif(date1 timestamp, date2 timestamp)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_timestamp'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION yrdif(date1 timestamp, date2 timestamp, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_timestamp'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION datdif(date1 timestamp, date2 timestamp, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_datdif_timestamp'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

COMMENT ON FUNCTION yrdif(date, date) IS 'difference from date1 to date2 in years, age basis';
COMMENT ON FUNCTION yrdif(date, date, text) IS 'difference from date1 to date2 in years under the basis';
COMMENT ON FUNCTION datdif(date, date, text) IS 'difference from date1 to date2 in days under the basis';
COMMENT ON FUNCTION yrdif(timestamp, timestamp) IS 'difference from date1 to date2 in years, age basis';
COMMENT ON FUNCTION yrdif(timestamp, timestamp, text) IS 'difference from date1 to date2 in years under the basis';
COMMENT ON FUNCTION datdif(timestamp, timestamp, text) IS 'difference from date1 to date2 in days under the basis';
