-- pelo 1.1: yrdif and datdif on timestamptz as well, read in the session's
-- time zone as ::timestamp and ::date read a timestamptz. They depend on the
-- TimeZone setting, so they are STABLE, not IMMUTABLE.

\echo Use "ALTER EXTENSION pelo UPDATE TO '1.1'" to load this file. \quit

CREATE FUNCTION yrdif(date1 timestamptz, date2 timestamptz)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_timestamptz'
LANGUAGE C STRICT STABLE PARALLEL SAFE;

CREATE FUNCTION yrdif(date1 timestamptz, date2 timestamptz, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_yrdif_timestamptz'
LANGUAGE C STRICT STABLE PARALLEL SAFE;

CREATE FUNCTION datdif(date1 timestamptz, date2 timestamptz, basis text)
RETURNS double precision
AS 'MODULE_PATHNAME', 'pelo_datdif_timestamptz'
LANGUAGE C STRICT STABLE PARALLEL SAFE;

COMMENT ON FUNCTION yrdif(timestamptz, timestamptz) IS
  'difference from date1 to date2 in years, age basis, in the session''s time zone';
COMMENT ON FUNCTION yrdif(timestamptz, timestamptz, text) IS
  'difference from date1 to date2 in years under the basis, in the session''s time zone';
COMMENT ON FUNCTION datdif(timestamptz, timestamptz, text) IS
  'difference from date1 to date2 in days under the basis, in the session''s time zone';
