-- pelo 1.2: pelo_explain, the working of one call of YRDIF or DATDIF as a
-- jsonb document, on date, timestamp and timestamptz as the functions read
-- them. Not strict: a NULL basis (the default) is the call without a basis;
-- NULL in any other argument gives NULL.

\echo Use "ALTER EXTENSION pelo UPDATE TO '1.2'" to load this file. \quit

CREATE FUNCTION pelo_explain(function text, date1 date, date2 date, basis text DEFAULT NULL)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_date'
LANGUAGE C IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamp, date2 timestamp, basis text DEFAULT NULL)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamp'
LANGUAGE C IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamptz, date2 timestamptz, basis text DEFAULT NULL)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamptz'
LANGUAGE C STABLE PARALLEL SAFE;

COMMENT ON FUNCTION pelo_explain(text, date, date, text) IS
  'the working of one call of YRDIF or DATDIF, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamp, timestamp, text) IS
  'the working of one call of YRDIF or DATDIF, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamptz, timestamptz, text) IS
  'the working of one call of YRDIF or DATDIF on the session''s wall clock, checked against the module''s result';
