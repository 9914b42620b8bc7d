"""The SQLite extension through Python's sqlite3 module and through the sqlite3
shell: the built build/modules/sqlite/pelo.so over the built modules, checked
against fnhost batch on a seeded sample.

Environment: PELO_SQLITE_EXTENSION (the extension file), PELO_FNHOST, SQLITE3
(the shell)."""

import datetime
import json
import os
import random
import sqlite3
import subprocess
import tempfile
import unittest

import documents
import reference

EXTENSION = os.environ["PELO_SQLITE_EXTENSION"]
SHELL = os.environ["SQLITE3"]
# 1960-01-01 00:00 in SQLite's Julian milliseconds.
EPOCH_MS = 210551140800000
LAST_DAY = reference.day_of(datetime.date(9999, 12, 31))
# The cases shared with sqlite_extension_test.cpp, which runs them in a program
# linked with the SQLite library, under the sanitizers too.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sqlite_cases.json"), encoding="utf-8") as cases:
    CASES = json.load(cases)


def connect():
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    db.enable_load_extension(False)
    return db


def sqlite_value(day, rng):
    """A host day number as one of the forms SQLite's date functions read."""
    whole = int(day // 1)
    seconds = round((day - whole) * 86400)
    date = reference.date_of(whole).isoformat()
    time = f"{seconds // 3600:02}:{seconds // 60 % 60:02}:{seconds % 60:02}"
    form = rng.randrange(7)
    if form == 0:
        return date + (" " + time if seconds else "")
    if form == 1:
        return f"{date}T{time}.{rng.randrange(1000):03}Z"
    if form == 2:
        return f"{date} {time} {rng.choice('+-')}{rng.randrange(15):02}:{rng.randrange(60):02}"
    if form == 3:
        return day + 2436934.5
    if form == 4:
        return repr(day + 2436934.5)
    if form == 5:
        return f"{date} {time}".encode()  # a BLOB, as Python passes bytes
    return whole + 2436935  # an integer Julian day: noon


def host_day(julian_day):
    """SQLite's julianday() as the host's date value, through SQLite's milliseconds."""
    return reference.moment_value(round(julian_day * 86400000) - EPOCH_MS, 86400000)


class SampleAgainstFnhost(unittest.TestCase):
    """Every basis, reversed pairs, leap days, times of day and time zones, the
    range ends: the extension's bits are fnhost's for the day numbers that
    SQLite's own julianday() reads from the same values."""

    @classmethod
    def setUpClass(cls):
        rng = random.Random(1313)
        rows = [(sqlite_value(d1, rng), sqlite_value(d2, rng), basis)
                for d1, d2, basis in reference.sample(LAST_DAY)]
        # The last moments SQLite reads, at both ends of the day.
        rows += [("9999-12-31 23:59:59.999", "1582-01-01", "ACT/ACT"), ("1582-01-01 00:00", 5373484.49, "30/360")]
        cls.rows = rows
        db = connect()
        db.execute("CREATE TABLE sample (d1, d2, basis)")
        db.executemany("INSERT INTO sample VALUES (?, ?, ?)", rows)
        cls.got = db.execute("""SELECT julianday(d1), julianday(d2), yrdif(d1, d2, basis), yrdif(d1, d2),
                                       datdif(d1, d2, basis) FROM sample ORDER BY rowid""").fetchall()
        days = [(host_day(j1), host_day(j2), basis) for (j1, j2, *_), (_, _, basis) in zip(cls.got, rows)]
        cls.expected = reference.references(days)
        cls.db = db

    def test_results_are_the_reference_hosts_bits(self):
        for row, got, expected in zip(self.rows, self.got, self.expected):
            self.assertEqual([reference.bits(v) for v in got[2:]], [reference.bits(v) for v in expected], row)

    def test_sample_reaches_every_outcome(self):
        # The sample is only worth something if it has values and missing results.
        values = [v for row in self.expected for v in row]
        self.assertTrue(any(v is None for v in values))
        self.assertGreater(sum(v is not None for v in values), len(values) // 2)

    def test_the_shell_agrees(self):
        # The shell prints 15 digits; the comparison is made in SQL against the
        # reference stored as REAL.
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "sample.db")
            db = sqlite3.connect(path)
            db.execute("CREATE TABLE sample (d1, d2, basis, y3 REAL, y2 REAL, d3 REAL)")
            db.executemany("INSERT INTO sample VALUES (?, ?, ?, ?, ?, ?)",
                           [row + tuple(expected) for row, expected in zip(self.rows, self.expected)])
            db.commit()
            db.close()
            out = subprocess.run([SHELL, "-batch", "-bail", path], capture_output=True, text=True, input=f"""
.load {EXTENSION.removesuffix('.so')}
SELECT count(*), sum(yrdif(d1, d2, basis) IS NOT y3 OR yrdif(d1, d2) IS NOT y2 OR datdif(d1, d2, basis) IS NOT d3)
  FROM sample;
""")
            self.assertEqual(out.stderr, "")
            self.assertEqual(out.stdout, f"{len(self.rows)}|0\n")


class Arguments(unittest.TestCase):
    def setUp(self):
        self.db = connect()

    def one(self, sql, *parameters):
        return self.db.execute(sql, parameters).fetchone()[0]

    def test_date_forms(self):
        # The whole day each form denotes (the modules take a day number's
        # floor), as datdif from 1960-01-01 under ACT/ACT; a text also as a
        # BLOB of its bytes (as Python passes bytes), which SQLite reads as text.
        for value, day in CASES["date_forms"]:
            for bound in [value, value.encode()] if isinstance(value, str) else [value]:
                with self.subTest(value=bound):
                    self.assertEqual(self.one("SELECT datdif('1960-01-01', ?, 'ACT/ACT')", bound), day)
                    # SQLite's own reading of the same value gives the same day.
                    jd = self.one("SELECT julianday(?)", bound)
                    self.assertEqual(host_day(jd) // 1, day)

    def test_null_in_any_argument_is_null(self):
        for sql in CASES["null_results"]:
            with self.subTest(sql=sql):
                self.assertIsNone(self.one("SELECT " + sql))

    def test_missing_results_are_null(self):
        for sql in CASES["missing_results"]:
            with self.subTest(sql=sql):
                self.assertIsNone(self.one("SELECT " + sql))

    def test_dates_sqlite_does_not_read_give_null(self):
        # As julianday() gives NULL for them, every function and pelo_explain
        # do, and a statement over rows goes on past such a row.
        for value in CASES["not_dates"]:
            with self.subTest(value=value):
                self.assertEqual(self.one(f"SELECT julianday({value}) IS NULL"), 1)
                row = self.db.execute(f"""SELECT yrdif({value}, '2021-01-01'), datdif('2021-01-01', {value}, 'ACT/360'),
                                                 pelo_explain('YRDIF', {value}, '2021-01-01', 'ACT/ACT')""").fetchone()
                self.assertEqual(row, (None, None, None))
        self.db.execute("CREATE TABLE dates (d)")
        self.db.executemany("INSERT INTO dates VALUES (?)", [("2019-01-15",), ("garbage",), ("",), (b"2020-07-19",)])
        rows = self.db.execute("""SELECT datdif(d, '2020-07-20', 'ACT/360'), julianday(d) IS NULL
                                    FROM dates ORDER BY rowid""").fetchall()
        self.assertEqual(rows, [(552.0, 0), (None, 1), (None, 1), (1.0, 0)])

    def test_values_of_any_type_are_read_as_text(self):
        for left, right in CASES["same_results"]:
            with self.subTest(sql=left):
                value = self.one("SELECT " + left)
                self.assertIsNotNone(value)
                self.assertEqual(value, self.one("SELECT " + right))
        # A basis Python passes as bytes, a BLOB, is its text.
        self.assertEqual(self.one("SELECT datdif('2019-01-15', '2020-07-20', ?)", b"30/360"), 545.0)

    def test_bad_arguments_are_errors(self):
        for sql, message in CASES["errors"]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.OperationalError) as raised:
                    self.one("SELECT " + sql)
                self.assertEqual(str(raised.exception), message)

    def test_usable_in_generated_columns_and_indexes_of_an_untrusted_schema(self):
        # Deterministic and innocuous: allowed where trusted_schema is off.
        self.db.executescript("""
            PRAGMA trusted_schema = OFF;
            CREATE TABLE loan (start TEXT, maturity TEXT,
                               tenor REAL GENERATED ALWAYS AS (yrdif(start, maturity, 'ACT/360')));
            CREATE INDEX loan_days ON loan (datdif(start, maturity, '30/360'));
            INSERT INTO loan (start, maturity) VALUES ('2019-01-15', '2020-07-20'), ('2021-03-31', '2021-02-28');
        """)
        rows = self.db.execute("""SELECT tenor, datdif(start, maturity, '30/360') FROM loan
                                  WHERE datdif(start, maturity, '30/360') > 0""").fetchall()
        self.assertEqual(rows, [(reference.fnhost_batch("YRDIF", [(21564, 22116, "ACT/360")])[0], 545.0)])
        plan = self.db.execute("""EXPLAIN QUERY PLAN SELECT * FROM loan
                                  WHERE datdif(start, maturity, '30/360') > 0""").fetchall()
        self.assertIn("loan_days", str(plan))


class Loading(unittest.TestCase):
    def test_connections_share_one_binding_and_outlive_each_other(self):
        # The modules are bound once per process: closing one connection leaves
        # the others working, and a later connection binds again.
        first, second = connect(), connect()
        first.close()
        self.assertEqual(second.execute("SELECT datdif('2019-01-15', '2020-07-20', 'ACT/360')").fetchone()[0], 552)
        second.close()
        self.assertEqual(connect().execute("SELECT datdif('2019-01-15', '2020-07-20', '30/360')").fetchone()[0], 545)

    def test_modules_not_found_fails_the_load(self):
        # The extension alone, away from the modules: the load fails and says why.
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "sqlite"))
            lonely = os.path.join(work, "sqlite", "pelo.so")
            with open(EXTENSION, "rb") as source, open(lonely, "wb") as copy:
                copy.write(source.read())
            out = subprocess.run([SHELL, "-batch", ":memory:", f".load {lonely}", "SELECT 1"], capture_output=True,
                                 text=True)
            self.assertNotEqual(out.returncode, 0)
            self.assertIn(f"pelo: cannot load '{work}/pelomane.so': no such file", out.stderr)


class DocumentExamples(unittest.TestCase):
    """The SQLite sessions and the Python example of the README and the guide,
    with the build's extension in place of build/modules/sqlite/pelo."""

    def test_shell_sessions(self):
        examples = documents.sessions("sqlite")
        self.assertTrue(examples)
        for session in examples:
            with self.subTest(where=session.where):
                script = "".join(command.replace(".load build/modules/sqlite/pelo", f".load {EXTENSION}") + "\n"
                                 for command in session.commands("sqlite> "))
                done = subprocess.run([SHELL, "-batch", ":memory:"], input=script, capture_output=True, text=True)
                self.assertEqual(done.stdout + done.stderr, session.output("sqlite> "))

    def test_python_examples(self):
        examples = documents.sessions("python")
        self.assertTrue(examples)
        for session in examples:
            with self.subTest(where=session.where):
                script = "\n".join(session.lines).replace('"build/modules/sqlite/pelo"', repr(EXTENSION))
                done = subprocess.run(["/usr/bin/python3", "-"], input=script, capture_output=True, text=True)
                self.assertEqual(done.stdout + done.stderr, documents.python_expectations(session))


if __name__ == "__main__":
    unittest.main()
