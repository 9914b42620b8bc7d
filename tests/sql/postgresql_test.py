"""The PostgreSQL extension through psql, against the throwaway server of
scripts/with-postgres (which installs the build and sets PGHOST and the rest):
CREATE EXTENSION, the functions on date and timestamp checked against fnhost
batch on a seeded sample, timestamptz in the session's time zone, NULLs and
infinite dates, a parallel plan, failures as errors, the superuser-only module
setting, the modules bound once per backend, a backend terminated mid-query
among eight clients running parallel plans, pelo_explain (in databases of
other server encodings too), DROP EXTENSION and again CREATE, and the updates
from 1.0, 1.1 and 1.2.

Environment: PSQL, PELO_FNHOST, PELO_PG_PREFIX, PELO_PG_MODULES and PELO_PG_LOG
(from with-postgres)."""

import decimal
import fractions
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
import uuid

import documents
import reference

PSQL = os.environ["PSQL"]
LAST_DAY = 6589335  # 20000-12-26
# The extension's own copies of the modules, which it binds by default.
MODULES = os.path.normpath(os.environ["PELO_PG_MODULES"])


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


class Session:
    """One psql session kept open, so that its backend lives from one command
    to the next: each command's output and errors come back when it is done,
    or, if the session ends (its backend terminated), what it wrote until then."""

    def __init__(self, name="pelo-test"):
        self.process = subprocess.Popen(
            [PSQL, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=0", "-d", "postgres"],
            env={**os.environ, "PGAPPNAME": name}, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, bufsize=1)
        self.ended = False

    def run(self, sql):
        marker = f"-- done {uuid.uuid4().hex}"
        try:
            self.process.stdin.write(f"{sql}\n\\echo '{marker}'\n\\warn '{marker}'\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            self.ended = True
        out = self._until(self.process.stdout, marker)
        err = self._until(self.process.stderr, marker)
        return out, err

    def _until(self, stream, marker):
        lines = []
        for line in stream:
            if line.rstrip("\n") == marker:
                return "".join(lines)
            lines.append(line)
        self.ended = True
        return "".join(lines)

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait(timeout=60)
        self.process.stdout.close()
        self.process.stderr.close()


def backend_maps(session, directory):
    """How many of the session's backend's mappings are of files in `directory`."""
    out, err = session.run(f"""SELECT count(*) FROM regexp_split_to_table(pg_read_file('/proc/self/maps'), E'\\n') AS m
                                WHERE m LIKE '% {directory}/%';""")
    assert err == "", err
    return int(out)


def wait_for(what, condition, seconds=60):
    """Polls `condition` until it holds; a hang guard, not a measure of time."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {seconds} s for {what}")
        time.sleep(0.05)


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
        make_sample = ("CREATE TEMP TABLE days (id int, day1 int, second1 int, day2 int, second2 int, basis text);\n"
                       "COPY days FROM STDIN;\n" + "\n".join(lines) + "\n\\.\n" + """
            CREATE TEMP TABLE sample AS
              SELECT id, date '1960-01-01' + day1 AS d1, date '1960-01-01' + day2 AS d2,
                     date '1960-01-01' + day1 + second1 * interval '1 second' + id * interval '1 microsecond' AS t1,
                     date '1960-01-01' + day2 + second2 * interval '1 second' AS t2, basis
                FROM days;""")
        out, _ = psql(make_sample + """
            SELECT d1 - date '1960-01-01', d2 - date '1960-01-01', extract(epoch FROM t1),
                   extract(epoch FROM t2), basis,
                   yrdif(d1, d2, basis), yrdif(d1, d2), datdif(d1, d2, basis),
                   yrdif(t1, t2, basis), yrdif(t1, t2), datdif(t1, t2, basis)
              FROM sample ORDER BY id;""")
        cls.got = [line.split("|") for line in out.splitlines()]
        assert len(cls.got) == len(rows), out
        # The same rows, and a constant basis, through the host layer's column
        # evaluation (the default) and through the modules.
        compared = """
            SELECT yrdif(d1, d2, basis), yrdif(d1, d2), datdif(d1, d2, basis), yrdif(t1, t2, basis),
                   datdif(t1, t2, basis), yrdif(d1, d2, 'act/365'), datdif(t1, t2, 'Actual')
              FROM sample ORDER BY id;"""
        out, _ = psql(make_sample + compared + "\nSET pelo.through_modules = on;" + compared)
        both = [line.split("|") for line in out.splitlines()]
        assert len(both) == 2 * len(rows), out
        cls.column, cls.through_modules = both[:len(rows)], both[len(rows):]
        cls.dates = reference.references([(int(r[0]), int(r[1]), r[4]) for r in cls.got])
        cls.timestamps = reference.references([(timestamp_day(r[2]), timestamp_day(r[3]), r[4]) for r in cls.got])

    def test_dates_give_the_reference_hosts_bits(self):
        for row, expected in zip(self.got, self.dates):
            self.assertEqual([reference.bits(value(v)) for v in row[5:8]], [reference.bits(v) for v in expected], row)

    def test_timestamps_give_the_reference_hosts_bits(self):
        for row, expected in zip(self.got, self.timestamps):
            self.assertEqual([reference.bits(value(v)) for v in row[8:11]], [reference.bits(v) for v in expected],
                             row)

    def test_through_modules_gives_the_same_results(self):
        self.assertEqual(self.column, self.through_modules)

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
        # Each in a session of its own, set before the first call (the library
        # loaded, so that the value is checked when set): a directory
        # without the modules, one whose pelomane.so is the other module, and
        # a relative path. A failed binding binds nothing: the session goes
        # on, and binds once the setting names the modules.
        wrong = os.path.join(os.environ["PELO_PG_PREFIX"], "wrong-modules")
        os.makedirs(wrong, exist_ok=True)
        shutil.copy(os.path.join(MODULES, "pelocrim.so"), os.path.join(wrong, "pelomane.so"))
        shutil.copy(os.path.join(MODULES, "pelomane.so"), os.path.join(wrong, "pelocrim.so"))
        os.chmod(wrong, 0o755)
        hint = ("HINT:  The modules are looked for in pelo.module_directory, or, when it is empty, in pelo-modules "
                "beside the extension's pelo.so.")
        cases = [
            ("/nonexistent", ["ERROR:  pelo: cannot bind the function modules: cannot load "
                              "'/nonexistent/pelomane.so': no such file", hint], "545\n"),
            (wrong, [f"ERROR:  pelo: cannot bind the function modules: '{wrong}/pelomane.so' provides DATDIF with 3 "
                     "arguments, not YRDIF with 2 or 3", hint], "545\n"),
            ("relative/path", ["ERROR:  invalid value for parameter \"pelo.module_directory\": \"relative/path\"",
                               "DETAIL:  The module directory must be an absolute path."], "545\n545\n"),
        ]
        for directory, errors, results in cases:
            with self.subTest(directory=directory):
                out, err = psql(f"LOAD 'pelo';\nSET pelo.module_directory = '{directory}';\n" + self.CALL +
                                "RESET pelo.module_directory;\n" + self.CALL, stop_on_error=False)
                self.assertEqual(err.splitlines(), errors)
                self.assertEqual(out, results)

    def test_only_a_superuser_chooses_the_module_directory(self):
        # Set before the extension's library is loaded in the session, the value
        # is dropped with a warning when it loads; set after, it is refused.
        denied = 'permission denied to set parameter "pelo.module_directory"'
        out, err = psql("CREATE ROLE analyst;\nSET ROLE analyst;\nSET pelo.module_directory = '/tmp';\n" +
                        self.CALL + "SET pelo.module_directory = '/tmp';\n" + self.CALL +
                        "RESET ROLE;\nDROP ROLE analyst;\n", stop_on_error=False)
        self.assertEqual(err.splitlines(), ["WARNING:  " + denied, "ERROR:  " + denied])
        self.assertEqual(out, "545\n545\n")


class BindingOnce(unittest.TestCase):
    """Each backend binds the modules once, at its first call, and keeps them,
    since the functions are IMMUTABLE: the files a backend has mapped (its
    /proc/self/maps, read through pg_read_file) show which it bound."""

    REFUSED = [
        "ERROR:  pelo.module_directory cannot be changed in a session that has bound the function modules",
        "DETAIL:  This session bound them from \"{}\" at its first call and keeps them, since the functions are "
        "IMMUTABLE.",
        "HINT:  A new value applies to new sessions: set it before their first call, or with ALTER ROLE, "
        "ALTER DATABASE or ALTER SYSTEM."]
    NO_LONGER = [
        "ERROR:  pelo: pelo.module_directory no longer names the directory this session bound the function "
        "modules from",
        "DETAIL:  This session bound them from \"{}\" at its first call and keeps them, since the functions are "
        "IMMUTABLE.",
        "HINT:  Set pelo.module_directory back to that directory, or call the functions in a new session."]

    @classmethod
    def setUpClass(cls):
        # The same modules in another directory.
        cls.other = os.path.join(os.environ["PELO_PG_PREFIX"], "other-modules")
        os.makedirs(cls.other, exist_ok=True)
        for name in ["pelomane.so", "pelocrim.so"]:
            shutil.copy(os.path.join(MODULES, name), os.path.join(cls.other, name))
        os.chmod(cls.other, 0o755)

    def expect_bound_from(self, session, directory):
        elsewhere = self.other if directory == MODULES else MODULES
        self.assertGreater(backend_maps(session, directory), 0)
        self.assertEqual(backend_maps(session, elsewhere), 0)

    def test_a_set_after_the_first_call_is_refused(self):
        # Refused for another directory; the bound one, named by its path, is
        # no change.
        session = Session()
        try:
            out, err = session.run(Failures.CALL + f"SET pelo.module_directory = '{self.other}';\n"
                                   "SHOW pelo.module_directory;\n" + Failures.CALL +
                                   f"SET pelo.module_directory = '{MODULES}';\nSHOW pelo.module_directory;\n" +
                                   Failures.CALL)
            self.assertEqual(err.splitlines(), [line.format(MODULES) for line in self.REFUSED])
            self.assertEqual(out, f"545\n\n545\n{MODULES}\n545\n")
            self.expect_bound_from(session, MODULES)
        finally:
            session.close()
        # A new session with the setting made before its first call binds from there.
        session = Session()
        try:
            out, err = session.run(f"SET pelo.module_directory = '{self.other}';\n" + Failures.CALL)
            self.assertEqual((out, err), ("545\n", ""))
            self.expect_bound_from(session, self.other)
        finally:
            session.close()

    def test_a_setting_undone_after_the_first_call_fails_the_calls_until_set_back(self):
        # RESET, and a SET rolled back, need no check of the value: the next
        # call finds the setting naming another directory than the bound one.
        undo = {"RESET": f"SET pelo.module_directory = '{self.other}';\n" + Failures.CALL +
                         "RESET pelo.module_directory;\n",
                "ROLLBACK": f"BEGIN;\nSET LOCAL pelo.module_directory = '{self.other}';\n" + Failures.CALL +
                            "ROLLBACK;\n"}
        for how, sql in undo.items():
            with self.subTest(how=how):
                session = Session()
                try:
                    out, err = session.run(sql + Failures.CALL + f"SET pelo.module_directory = '{self.other}';\n" +
                                           Failures.CALL)
                    self.assertEqual(err.splitlines(), [line.format(self.other) for line in self.NO_LONGER])
                    self.assertEqual(out, "545\n545\n")
                    self.expect_bound_from(session, self.other)
                finally:
                    session.close()

    def test_a_new_value_in_the_configuration_applies_to_new_sessions(self):
        # ALTER SYSTEM and a reload: a backend that has bound keeps its
        # modules and its value, and says so in the server log; a new session
        # takes the new value.
        def new_sessions_show(value):
            return psql("LOAD 'pelo';\nSHOW pelo.module_directory;\n")[0] == value + "\n"

        bound = Session()
        try:
            self.assertEqual(bound.run(Failures.CALL), ("545\n", ""))
            psql(f"LOAD 'pelo';\nALTER SYSTEM SET pelo.module_directory = '{self.other}';\nSELECT pg_reload_conf();\n")
            wait_for("new sessions to take the new value", lambda: new_sessions_show(self.other))
            # The postmaster has signalled every backend before starting new
            # ones: this session reads the file again before its next command.
            self.assertEqual(bound.run("SHOW pelo.module_directory;\n" + Failures.CALL), ("\n545\n", ""))
            self.expect_bound_from(bound, MODULES)
            fresh = Session()
            try:
                self.assertEqual(fresh.run(Failures.CALL), ("545\n", ""))
                self.expect_bound_from(fresh, self.other)
            finally:
                fresh.close()
        finally:
            bound.close()
            psql("ALTER SYSTEM RESET pelo.module_directory;\nSELECT pg_reload_conf();\n")
            wait_for("new sessions to take the default again", lambda: new_sessions_show(""))
        with open(os.environ["PELO_PG_LOG"], encoding="utf-8", errors="replace") as log:
            self.assertIn(f'LOG:  pelo.module_directory "{self.other}" applies to new sessions only: this backend '
                          f'keeps the function modules it bound from "{MODULES}"', log.read())


class FaultsUnderLoad(unittest.TestCase):
    """Eight clients at once, each in a session of its own running parallel
    plans over the functions; one client's backend is terminated
    (pg_terminate_backend) in the middle of its query, while the seven others
    go on. Each of the seven gets, in every round before, across and after the
    termination, exactly the results a lone serial session gets."""

    CLIENTS = 7
    BASES = ["ACT/ACT", "30/360", "ACT/360", "ACT/365", "AGE", "act/360", "XYZ"]
    PARALLEL = ("SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0;\n"
                "SET max_parallel_workers_per_gather = 2; SET statement_timeout = '120s';\n")

    @staticmethod
    def query(basis):
        # Exact however the rows are split among the workers: counts, and
        # sums of whole numbers (DATDIF's days; YRDIF's bit patterns as
        # 64-bit integers, summed as numeric).
        return f"""SELECT count(*), count(y), sum(('x' || encode(float8send(y), 'hex'))::bit(64)::bigint::numeric),
                          count(d), sum(d)
                     FROM (SELECT yrdif(d1, d2, '{basis}') AS y, datdif(d1, d2, '{basis}') AS d
                             FROM fault_days) AS r;"""

    @classmethod
    def setUpClass(cls):
        psql("""DROP TABLE IF EXISTS fault_days;
                CREATE TABLE fault_days AS
                  SELECT date '1580-01-01' + (i * 37 % 160000) AS d1, date '1990-01-01' + (i * 11 % 20000) AS d2
                    FROM generate_series(1, 40000) AS i;
                ANALYZE fault_days;""")
        serial = "SET max_parallel_workers_per_gather = 0;\n" + "".join(cls.query(b) + "\n" for b in cls.BASES)
        cls.expected = psql(serial)[0].splitlines()
        assert len(cls.expected) == len(cls.BASES), cls.expected

    @classmethod
    def tearDownClass(cls):
        psql("DROP TABLE fault_days;")

    def test_a_backend_terminated_mid_query_leaves_every_other_clients_results_unchanged(self):
        plan, _ = psql(self.PARALLEL + "EXPLAIN (COSTS OFF) " + self.query("ACT/ACT"))
        self.assertIn("Parallel Seq Scan on fault_days", plan)
        self.assertIn("Partial Aggregate", plan)

        # The client to be terminated starts first, so that its query has
        # parallel workers of its own: one that would run for a minute.
        victim = Session("pelo-victim")
        clients = [Session(f"pelo-client-{i}") for i in range(self.CLIENTS)]
        try:
            out, err = victim.run(self.PARALLEL + "SELECT pg_backend_pid();")
            self.assertEqual(err, "")
            victim_pid = int(out)
            victim_done = {}
            victim_thread = threading.Thread(target=lambda: victim_done.update(result=victim.run(
                "SELECT count(*) FROM fault_days WHERE datdif(d1, d2, 'ACT/360') IS NOT NULL "
                "AND pg_sleep(0.005) IS NOT NULL;")))
            victim_thread.start()

            def victim_state():
                out, _ = psql(f"""SELECT count(*) FILTER (WHERE pid = {victim_pid} AND state = 'active'),
                                         count(*) FILTER (WHERE leader_pid = {victim_pid})
                                    FROM pg_stat_activity;""")
                return [int(n) for n in out.split("|")]
            wait_for("the victim's query to run with parallel workers", lambda: victim_state()[0] == 1 and
                     victim_state()[1] > 0)

            # The seven others loop over their queries until each has done two
            # rounds begun after the termination.
            terminated = threading.Event()
            # Each client's rounds: begun after the termination, ended after it, result lines, errors.
            rounds = [[] for _ in clients]
            failures = []

            def client(index):
                session, basis = clients[index], self.BASES[index % len(self.BASES)]
                try:
                    session.run(self.PARALLEL)
                    while sum(begun_after for begun_after, _, _, _ in rounds[index]) < 2:
                        begun_after = terminated.is_set()
                        out, err = session.run(self.query(basis))
                        rounds[index].append((begun_after, terminated.is_set(), out.splitlines(), err))
                        if session.ended:
                            break
                except Exception as error:  # reported below, with the client
                    failures.append(f"client {index}: {error!r}")

            threads = [threading.Thread(target=client, args=(i,)) for i in range(self.CLIENTS)]
            for thread in threads:
                thread.start()
            wait_for("every client to finish a round", lambda: all(rounds) or failures)

            out, err = psql(f"SELECT pg_terminate_backend({victim_pid}, 60000);")
            self.assertEqual((out, err), ("t\n", ""))
            terminated.set()

            for thread in threads:
                thread.join(timeout=300)
                self.assertFalse(thread.is_alive(), "a client did not finish")
            victim_thread.join(timeout=60)
            self.assertFalse(victim_thread.is_alive(), "the terminated client's psql did not end")
        finally:
            for session in [victim] + clients:
                session.close()

        self.assertEqual(failures, [])
        # The terminated client was told why, and its workers are gone with it.
        self.assertTrue(victim.ended)
        self.assertIn("FATAL:  terminating connection due to administrator command", victim_done["result"][1])
        wait_for("the terminated backend's workers to exit",
                 lambda: psql(f"SELECT count(*) FROM pg_stat_activity WHERE leader_pid = {victim_pid} "
                              f"OR pid = {victim_pid};")[0] == "0\n")
        # Every round of every other client, the expected results.
        for index, client_rounds in enumerate(rounds):
            expected = self.expected[index % len(self.BASES)]
            for number, (_, _, lines, err) in enumerate(client_rounds):
                with self.subTest(client=index, round=number):
                    self.assertEqual((lines, err), ([expected], ""))
            self.assertGreaterEqual(sum(begun_after for begun_after, _, _, _ in client_rounds), 2)
        # The server went on: no backend died of a signal, so no restart.
        with open(os.environ["PELO_PG_LOG"], encoding="utf-8", errors="replace") as log:
            text = log.read()
        self.assertNotIn("terminated by signal", text)
        self.assertNotIn("all server processes terminated", text)
        across = sum(1 for r in rounds for begun_after, ended_after, _, _ in r if ended_after and not begun_after)
        print(f"\nfaults: backend {victim_pid} terminated mid-query, its workers gone with it; the {self.CLIENTS} "
              f"other clients ran {sum(len(r) for r in rounds)} rounds ({across} of them across the termination), "
              "every one equal to the serial results; no server restart", file=sys.stderr)


class Explain(unittest.TestCase):
    """pelo_explain: the host layer's JSON document as jsonb (its bytes are
    jsonb's; explain_test.py compares the document with every other host's)."""

    def test_declared_strict_with_the_basis_and_without_it(self):
        out, _ = psql("""SELECT pg_get_function_arguments(oid) || ' ' || provolatile::text || proparallel::text
                                || proisstrict::text
                           FROM pg_proc WHERE proname = 'pelo_explain' ORDER BY 1;""")
        self.assertEqual(out.splitlines(), [
            "function text, date1 date, date2 date istrue",
            "function text, date1 date, date2 date, basis text istrue",
            "function text, date1 timestamp with time zone, date2 timestamp with time zone sstrue",
            "function text, date1 timestamp with time zone, date2 timestamp with time zone, basis text sstrue",
            "function text, date1 timestamp without time zone, date2 timestamp without time zone istrue",
            "function text, date1 timestamp without time zone, date2 timestamp without time zone, basis text istrue"])

    def test_the_document_of_a_call(self):
        out, _ = psql("""SELECT pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20', 'ACT/360')
                                  #>> '{result,text}',
                                pelo_explain('yrdif', date '2000-02-29', date '2004-03-01') -> 'steps' -> 1 -> 'facts'
                                  ->> 'basis',
                                pelo_explain('DATDIF', timestamp '2021-03-31 12:00', timestamp '2021-02-28 00:00',
                                             '30/360') #>> '{result,value}',
                                (pelo_explain('DATDIF', date '2019-01-15', date '2020-07-20', 'AGE') -> 'result')
                                  ->> 'status',
                                pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20') ->> 'agrees';""")
        self.assertEqual(out, "1.5333333333333334|AGE|-30|120836|true\n")

    def test_null_and_infinite_dates_give_null_and_a_call_it_does_not_take_is_an_error(self):
        # NULL where the function gives NULL for the row: a NULL basis too,
        # for YRDIF and for DATDIF, over rows a query goes on past.
        out, _ = psql("""SELECT pelo_explain('YRDIF', NULL::date, date '2020-07-20') IS NULL,
                                pelo_explain(NULL, date '2019-01-15', date '2020-07-20') IS NULL,
                                pelo_explain('YRDIF', date 'infinity', date '2020-07-20', 'ACT/ACT') IS NULL,
                                pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20', NULL) IS NULL,
                                yrdif(date '2019-01-15', date '2020-07-20', NULL) IS NULL,
                                pelo_explain('DATDIF', timestamp '2019-01-15', timestamp '2020-07-20', NULL) IS NULL,
                                pelo_explain('YRDIF', timestamptz '2019-01-15+00', timestamptz '2020-07-20+00', NULL)
                                  IS NULL;
                         SELECT string_agg(coalesce(pelo_explain('DATDIF', date '2019-01-15', date '2020-07-20', b)
                                                      #>> '{result,text}', 'NULL'), ',' ORDER BY n)
                           FROM (VALUES (1, '30/360'), (2, NULL), (3, 'ACT/ACT')) AS t(n, b);""")
        self.assertEqual(out, "t|t|t|t|t|t|t\n545,NULL,552\n")
        for call, error in [
                ("pelo_explain('DATDIF', date '2019-01-15', date '2020-07-20')",
                 "ERROR:  pelo_explain: DATDIF takes 3 arguments, not 2"),
                ("pelo_explain('INTCK', date '2019-01-15', date '2020-07-20')",
                 'ERROR:  pelo_explain: explain knows YRDIF and DATDIF, not "INTCK"')]:
            with self.subTest(call=call):
                out, err = psql(f"SELECT {call};\n", stop_on_error=False)
                self.assertEqual((out, err.splitlines()), ("", [error]))


class Encodings(unittest.TestCase):
    """pelo_explain in databases of other server encodings: the document's
    texts are the bytes of the arguments, characters of the database's
    encoding (a stray byte in SQL_ASCII), and its result is the function's."""

    CASES = [("SQL_ASCII", "E'ACT/ACT\\xff'"), ("LATIN1", "E'ACT/ACT \\xe9'"), ("EUC_JP", "E'ACT/ACT \\xa4\\xa2'"),
             ("UTF8", "'ACT/ACT é'"), ("SQL_ASCII", "E'\\xc3\\xa9 30/360 \\x80'")]

    def test_every_server_encoding(self):
        for encoding, basis in self.CASES:
            with self.subTest(encoding=encoding, basis=basis):
                psql(f"DROP DATABASE IF EXISTS encoded;\nCREATE DATABASE encoded ENCODING '{encoding}' "
                     "LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;\n")
                out, err = psql(f"""SET client_encoding = '{encoding}';
                    CREATE EXTENSION pelo;
                    SELECT w -> 'call' ->> 'basis' = {basis},
                           w #>> '{{result,text}}' IS NOT DISTINCT FROM yrdif(date '2019-01-15', date '2020-07-20',
                                                                              {basis})::text,
                           w ->> 'agrees'
                      FROM (SELECT pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20', {basis}) AS w) AS e;""",
                                database="encoded")
                self.assertEqual((out, err), ("t|t|true\n", ""))
        psql("DROP DATABASE encoded;\n")


class Lifecycle(unittest.TestCase):
    def test_drop_and_create_again(self):
        out, err = psql("DROP EXTENSION pelo;\n" + Failures.CALL + "CREATE EXTENSION pelo;\n" + Failures.CALL,
                        stop_on_error=False)
        self.assertRegex(err, r"^ERROR:  function datdif\(date, date, unknown\) does not exist\n")
        self.assertEqual(out, "545\n")


    def test_update_from_1_0_from_1_1_and_from_1_2(self):
        # 1.0 has no timestamptz forms, which 1.1 adds; 1.2 adds pelo_explain,
        # with a basis defaulting to NULL, the call without one; 1.3 makes it
        # strict in two forms. ALTER EXTENSION ... UPDATE takes each to the
        # latest.
        count = ("SELECT count(*) FILTER (WHERE proname IN ('yrdif', 'datdif')), "
                 "count(*) FILTER (WHERE proname = 'pelo_explain'), "
                 "count(*) FILTER (WHERE proname = 'pelo_explain' AND proisstrict) FROM pg_proc;\n")
        version = "SELECT extversion FROM pg_extension WHERE extname = 'pelo';\n"
        explain = "SELECT pelo_explain('DATDIF', date '2019-01-15', date '2020-07-20', '30/360') #>> '{result,text}';\n"
        null_basis = ("SELECT coalesce(pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20', NULL) "
                      "-> 'steps' -> 1 -> 'facts' ->> 'basis', 'NULL'), "
                      "pelo_explain('YRDIF', date '2019-01-15', date '2020-07-20') -> 'steps' -> 1 -> 'facts' ->> 'basis';\n")
        out, _ = psql("DROP EXTENSION pelo;\nCREATE EXTENSION pelo VERSION '1.0';\n" + version + count +
                      "ALTER EXTENSION pelo UPDATE;\n" + version + count +
                      "SELECT datdif(timestamptz '2019-01-15 00:00+00', timestamptz '2020-07-20 00:00+00', '30/360');\n"
                      + explain +
                      "DROP EXTENSION pelo;\nCREATE EXTENSION pelo VERSION '1.1';\n" + version + count +
                      "ALTER EXTENSION pelo UPDATE TO '1.2';\n" + version + count + explain + null_basis +
                      "ALTER EXTENSION pelo UPDATE;\n" + version + count + explain + null_basis)
        self.assertEqual(out.splitlines(), ["1.0", "6|0|0", "1.3", "9|6|6", "545", "545",
                                            "1.1", "9|0|0", "1.2", "9|3|0", "545", "AGE|AGE",
                                            "1.3", "9|6|6", "545", "NULL|AGE"])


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
