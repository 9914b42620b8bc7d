-- pelo 1.3: pelo_explain strict, in two forms, as yrdif is: with the basis,
-- and without it (the call with two arguments, YRDIF's age basis), so that
-- NULL in any argument gives NULL, as the functions give it for that row. The
-- forms of 1.2, whose basis defaulted to NULL, are replaced.

\echo Use "ALTER EXTENSION pelo UPDATE TO '1.3'" to load this file. \quit

DROP FUNCTION pelo_explain(text, date, date, text);
DROP FUNCTION pelo_explain(text, timestamp, timestamp, text);
DROP FUNCTION pelo_explain(text, timestamptz, timestamptz, text);

CREATE FUNCTION pelo_explain(function text, date1 date, date2 date)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_date'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 date, date2 date, basis text)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_date'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamp, date2 timestamp)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamp'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamp, date2 timestamp, basis text)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamp'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamptz, date2 timestamptz)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamptz'
LANGUAGE C STRICT STABLE PARALLEL SAFE;

CREATE FUNCTION pelo_explain(function text, date1 timestamptz, date2 timestamptz, basis text)
RETURNS jsonb
AS 'MODULE_PATHNAME', 'pelo_explain_timestamptz'
LANGUAGE C STRICT STABLE PARALLEL SAFE;

COMMENT ON FUNCTION pelo_explain(text, date, date) IS
  'the working of one call of YRDIF or DATDIF without a basis, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, date, date, text) IS
  'the working of one call of YRDIF or DATDIF, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamp, timestamp) IS
  'the working of one call of YRDIF or DATDIF without a basis, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamp, timestamp, text) IS
  'the working of one call of YRDIF or DATDIF, step by step, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamptz, timestamptz) IS
  'the working of one call of YRDIF or DATDIF without a basis on the session''s wall clock, checked against the module''s result';
COMMENT ON FUNCTION pelo_explain(text, timestamptz, timestamptz, text) IS
  'the working of one call of YRDIF or DATDIF on the session''s wall clock, checked against the module''s result';
