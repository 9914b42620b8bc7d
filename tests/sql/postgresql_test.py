"""The PostgreSQL extension through psql, against the throwaway server of
scripts/with-postgres (which installs the build and sets PGHOST and the rest):
CREATE EXTENSION, the functions on date and timestamp checked against fnhost
batch on a seeded sample, timestamptz in the session's time zone, NULLs and
infinite dates, a parallel plan, failures as errors, the superuser-only module
setting, DROP EXTENSION and again CREATE, and the update from 1.0.

Environment: PSQL, PELO_FNHOST, PELO_PG_PREFIX (from with-postgres)."""

import decimal
import fractions
import os
import re
import shutil
import subprocess
import unittest

import documents
import reference

PSQL = os.environ["PSQL"]
LAST_DAY = 6589335  # 20000-12-26


def psql(sql, stop_on_error=True, database="postgres"):
    """Runs SQL in one session; its output (unaligned, tuples only) and errors."""
    done = subprocess.run([PSQL, "-X", "-q", "-A", "-t", "-v", f"ON_ERROR_STOP={int(stop_on_error)}", "-d", database],
                          input=sql, capture_output=True, text=True)
    if stop_on_error and done.returncode != 0:
        raise AssertionError(f"psql failed: {done.stderr}")
    return done.stdout, done.stderr


def value(text):
    """A float8 as psql prints it (the shortest text that reads back exactly); '' is NULL."""
    return None if text == "" else float(text)


def timestamp_day(epoch):
    """The date value of a timestamp from its exact seconds since 1970-01-01."""
    microseconds = fractions.Fraction(decimal.Decimal(epoch)) * 1000000
    assert microseconds.denominator == 1, epoch
    return reference.moment_value(int(microseconds), 86400 * 1000000, 3653)


def setUpModule():
    psql("CREATE EXTENSION pelo;")


class SampleAgainstFnhost(unittest.TestCase):
    """Every basis, reversed pairs, leap days, times of day and the range ends,
    on date and on timestamp: the bits are fnhost's for the day numbers that
    PostgreSQL's own date subtraction and epoch give."""

    @classmethod
    def setUpClass(cls):
        rows = reference.sample(LAST_DAY, count=600)
        # Whole days and seconds of the day; PostgreSQL makes its dates and
        # timestamps of them.
        lines = [f"{i}\t{int(d1 // 1)}\t{round(d1 % 1 * 86400)}\t{int(d2 // 1)}\t{round(d2 % 1 * 86400)}\t{basis}"
                 for i, (d1, d2, basis) in enumerate(rows)]
        out, _ = psql("CREATE TEMP TABLE days (id int, day1 int, second1 int, day2 int, second2 int, basis text);\n"
                      "COPY days FROM STDIN;\n" + "\n".join(lines) + "\n\\.\n" + """
            CREATE TEMP TABLE sample AS
              SELECT id, date '1960-01-01' + day1 AS d1, date '1960-01-01' + day2 AS d2,
                     date '1960-01-01' + day1 + second1 * interval '1 second' + id * interval '1 microsecond' AS t1,
                     date '1960-01-01' + day2 + second2 * interval '1 second' AS t2, basis
                FROM days;
            SELECT d1 - date '1960-01-01', d2 - date '1960-01-01', extract(epoch FROM t1),
                   extract(epoch FROM t2), basis,
                   yrdif(d1, d2, basis), yrdif(d1, d2), datdif(d1, d2, basis),
                   yrdif(t1, t2, basis), yrdif(t1, t2), datdif(t1, t2, basis)
              FROM sample ORDER BY id;""")
        cls.got = [line.split("|") for line in out.splitlines()]
        assert len(cls.got) == len(rows), out
        cls.dates = reference.references([(int(r[0]), int(r[1]), r[4]) for r in cls.got])
        cls.timestamps = reference.references([(timestamp_day(r[2]), timestamp_day(r[3]), r[4]) for r in cls.got])

    def test_dates_give_the_reference_hosts_bits(self):
        for row, expected in zip(self.got, self.dates):
            self.assertEqual([reference.bits(value(v)) for v in row[5:8]], [reference.bits(v) for v in expected], row)

    def test_timestamps_give_the_reference_hosts_bits(self):
        for row, expected in zip(self.got, self.timestamps):
            self.assertEqual([reference.bits(value(v)) for v in row[8:11]], [reference.bits(v) for v in expected],
                             row)

    def test_sample_reaches_every_outcome(self):
        values = [v for row in self.dates for v in row]
        self.assertTrue(any(v is None for v in values))
        self.assertGreater(sum(v is not None for v in values), len(values) // 2)


class Values(unittest.TestCase):
    def test_null_infinity_and_missing_results_are_null(self):
        cases = [
            "yrdif(NULL::date, date '2020-01-01')", "yrdif(date '2020-01-01', NULL, 'ACT/360')",
            "datdif(date '2020-01-01', date '2021-01-01', NULL)", "datdif(NULL::timestamp, NULL, 'ACT/360')",
            "yrdif('infinity'::date, date '2020-01-01')", "datdif(date '2020-01-01', '-infinity', 'ACT/ACT')",
            "yrdif('infinity'::timestamp, '2020-01-01', 'ACT/360')",
            "datdif(timestamp '2020-01-01', '-infinity', 'ACT/ACT')",
            "datdif(date '2019-01-15', date '2020-07-20', 'AGE')", "yrdif(date '2019-01-15', '2020-07-20', 'XYZ')",
            "yrdif(date '1581-12-31', date '2020-07-20')", "datdif(date '2020-07-20', '20000-12-27', 'ACT/ACT')",
            "yrdif(timestamp '1581-12-31 23:59:59.999999', '2020-07-20')",
        ]
        out, _ = psql("".join(f"SELECT {case} IS NULL;\n" for case in cases))
        self.assertEqual(out.splitlines(), ["t"] * len(cases))

    def test_a_timestamp_is_the_day_it_falls_on(self):
        out, _ = psql("""
            SELECT datdif(timestamp '2020-07-20 23:59:59.999999', '2020-07-21 00:00', 'ACT/ACT'),
                   datdif(date '2020-07-20', '2020-07-21', 'ACT/ACT'),
                   datdif(timestamp '20000-12-26 23:59:59.999999', '1960-01-01', 'ACT/ACT'),
                   datdif(timestamp '1582-01-01 00:00', '1960-01-01', 'ACT/ACT');""")
        self.assertEqual(out, "1|1|-6589335|138061\n")

    def test_declared_strict_immutable_parallel_safe(self):
        out, _ = psql("""SELECT proname || '(' || pg_get_function_identity_arguments(oid) || ') '
                                || provolatile::text || proparallel::text || proisstrict::text
                           FROM pg_proc WHERE proname IN ('yrdif', 'datdif') ORDER BY 1;""")
        # The timestamptz forms read the session's time zone: STABLE.
        self.assertEqual(out.splitlines(), [
            "datdif(date1 date, date2 date, basis text) istrue",
            "datdif(date1 timestamp with time zone, date2 timestamp with time zone, basis text) sstrue",
            "datdif(date1 timestamp without time zone, date2 timestamp without time zone, basis text) istrue",
            "yrdif(date1 date, date2 date) istrue",
            "yrdif(date1 date, date2 date, basis text) istrue",
            "yrdif(date1 timestamp with time zone, date2 timestamp with time zone) sstrue",
            "yrdif(date1 timestamp with time zone, date2 timestamp with time zone, basis text) sstrue",
            "yrdif(date1 timestamp without time zone, date2 timestamp without time zone) istrue",
            "yrdif(date1 timestamp without time zone, date2 timestamp without time zone, basis text) istrue"])

    def test_a_timestamptz_is_read_in_the_sessions_time_zone(self):
        # 23:30 and 00:30 UTC fall on two days in UTC and on one in Tokyo; each
        # reading is that of ::timestamp, and the bits are those of the
        # timestamp forms on it, times of day included.
        pairs = "(VALUES (timestamptz '2020-07-20 23:30+00', timestamptz '2020-07-21 00:30+00'), " \
                "(timestamptz '2019-01-15 09:10:11.123456+05', timestamptz '2020-07-20 17:00-03'))"
        query = f"""SELECT datdif(a, b, 'ACT/ACT'),
                           yrdif(a, b, 'ACT/ACT') = yrdif(a::timestamp, b::timestamp, 'ACT/ACT'),
                           yrdif(a, b) = yrdif(a::timestamp, b::timestamp),
                           datdif(a, b, '30/360') = datdif(a::timestamp, b::timestamp, '30/360')
                      FROM {pairs} AS p(a, b);\n"""
        out, _ = psql("SET TimeZone = 'UTC';\n" + query + "SET TimeZone = 'Asia/Tokyo';\n" + query +
                      "SELECT datdif('infinity'::timestamptz, timestamptz '2020-01-01+00', 'ACT/ACT') IS NULL;\n")
        self.assertEqual(out.splitlines(), ["1|t|t|t", "552|t|t|t", "0|t|t|t", "553|t|t|t", "t"])


class ParallelQuery(unittest.TestCase):
    def test_workers_evaluate_the_functions(self):
        # Each worker binds the modules itself; their partial sums add up to
        # the serial sum (whole days, so the order of addition cannot matter).
        # A regular table: temporary ones are never scanned in parallel.
        out, _ = psql("""
            DROP TABLE IF EXISTS parallel_days;
            CREATE TABLE parallel_days AS
              SELECT date '1990-01-01' + (i % 9000) AS d1, date '2000-02-29' + (i * 7 % 12000) AS d2
                FROM generate_series(1, 200000) AS i;
            ANALYZE parallel_days;
            SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0;
            SET max_parallel_workers_per_gather = 2;
            EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF)
              SELECT sum(datdif(d1, d2, 'ACT/360')), sum(yrdif(d1, d2, 'ACT/ACT')) FROM parallel_days;
            SELECT sum(datdif(d1, d2, 'ACT/360')) = sum(d2 - d1), sum(datdif(d1, d2, '30/360')) FROM parallel_days;
            SET max_parallel_workers_per_gather = 0;
            SELECT sum(datdif(d1, d2, '30/360')) FROM parallel_days;
            DROP TABLE parallel_days;""")
        self.assertIn("Parallel Seq Scan on parallel_days", out)
        self.assertRegex(out, r"Workers Launched: [12]\n")
        lines = out.splitlines()
        self.assertEqual(lines[-2].split("|")[0], "t")
        self.assertEqual(lines[-2].split("|")[1], lines[-1])


class Failures(unittest.TestCase):
    CALL = "SELECT datdif(date '2019-01-15', date '2020-07-20', '30/360');\n"

    def test_modules_that_cannot_be_bound_are_an_error(self):
        # A directory without the modules, and one whose pelomane.so is the
        # other module; the session goes on, and works again once reset.
        wrong = os.path.join(os.environ["PELO_PG_PREFIX"], "wrong-modules")
        os.makedirs(wrong, exist_ok=True)
        modules = os.path.join(os.environ["PELO_PG_PREFIX"], "lib", "pelo")
        shutil.copy(os.path.join(modules, "pelocrim.so"), os.path.join(wrong, "pelomane.so"))
        shutil.copy(os.path.join(modules, "pelomane.so"), os.path.join(wrong, "pelocrim.so"))
        os.chmod(wrong, 0o755)
        out, err = psql("SET pelo.module_directory = '/nonexistent';\n" + self.CALL +
                        f"SET pelo.module_directory = '{wrong}';\n" + self.CALL +
                        "RESET pelo.module_directory;\n" + self.CALL +
                        "SET pelo.module_directory = 'relative/path';\n", stop_on_error=False)
        self.assertEqual(err.splitlines(), [
            "ERROR:  pelo: cannot bind the function modules: cannot load '/nonexistent/pelomane.so': no such file",
            "HINT:  The modules are looked for in pelo.module_directory, or, when it is empty, in the pelo "
            "directory of the installation.",
            f"ERROR:  pelo: cannot bind the function modules: '{wrong}/pelomane.so' provides DATDIF with 3 "
            "arguments, not YRDIF with 2 to 3",
            "HINT:  The modules are looked for in pelo.module_directory, or, when it is empty, in the pelo "
            "directory of the installation.",
            "ERROR:  invalid value for parameter \"pelo.module_directory\": \"relative/path\"",
            "DETAIL:  The module directory must be an absolute path."])
        self.assertEqual(out, "545\n")

    def test_only_a_superuser_chooses_the_module_directory(self):
        # Set before the extension's library is loaded in the session, the value
        # is dropped with a warning when it loads; set after, it is refused.
        denied = 'permission denied to set parameter "pelo.module_directory"'
        out, err = psql("CREATE ROLE analyst;\nSET ROLE analyst;\nSET pelo.module_directory = '/tmp';\n" +
                        self.CALL + "SET pelo.module_directory = '/tmp';\n" + self.CALL +
                        "RESET ROLE;\nDROP ROLE analyst;\n", stop_on_error=False)
        self.assertEqual(err.splitlines(), ["WARNING:  " + denied, "ERROR:  " + denied])
        self.assertEqual(out, "545\n545\n")


class Lifecycle(unittest.TestCase):
    def test_drop_and_create_again(self):
        out, err = psql("DROP EXTENSION pelo;\n" + Failures.CALL + "CREATE EXTENSION pelo;\n" + Failures.CALL,
                        stop_on_error=False)
        self.assertRegex(err, r"^ERROR:  function datdif\(date, date, unknown\) does not exist\n")
        self.assertEqual(out, "545\n")


    def test_update_from_1_0(self):
        # 1.0 has no timestamptz forms; ALTER EXTENSION ... UPDATE adds them.
        count = "SELECT count(*) FROM pg_proc WHERE proname IN ('yrdif', 'datdif');\n"
        version = "SELECT extversion FROM pg_extension WHERE extname = 'pelo';\n"
        out, _ = psql("DROP EXTENSION pelo;\nCREATE EXTENSION pelo VERSION '1.0';\n" + version + count +
                      "ALTER EXTENSION pelo UPDATE;\n" + version + count +
                      "SELECT datdif(timestamptz '2019-01-15 00:00+00', timestamptz '2020-07-20 00:00+00', '30/360');\n")
        self.assertEqual(out.splitlines(), ["1.0", "6", "1.1", "9", "545"])


class DocumentExamples(unittest.TestCase):
    def test_psql_sessions(self):
        # Each in a database of its own, where the session creates the extension.
        examples = documents.sessions("psql")
        self.assertTrue(examples)
        for session in examples:
            with self.subTest(where=session.where):
                psql("DROP DATABASE IF EXISTS documents;\nCREATE DATABASE documents;\n")
                out, err = psql("".join(command + "\n" for command in session.commands("=> ")),
                                database="documents")
                self.assertEqual(out + err, session.output("=> "))


if __name__ == "__main__":
    unittest.main()
