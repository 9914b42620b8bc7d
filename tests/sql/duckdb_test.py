"""The DuckDB extension through a real DuckDB: the test driver of this build,
linked with DuckDB's library, loads the built pelo.duckdb_extension and runs
SQL, in every DuckDB of PELO_DUCKDB_LIBRARIES (duckdb_session.py). Results are
checked bit for bit against fnhost batch on the date values the host layer's
rule makes of the same instants: a seeded sample through every date type,
NULLs and infinite dates, bad input in DuckDB's words, pelo_explain, and
10^6-row tables evaluated on DuckDB's own threads.

The sessions of DuckDB's shell in the guide and the README (blocks tagged
duckdb, lines "D COMMAND") run through the driver, their values printed as the
shell's list mode prints them; the guide's C (a block tagged c) is compiled
with DuckDB's header and run, with the build's extension for the installed one.

Environment: as duckdb_session.py, PELO_FNHOST, PELO_SOURCE_DIR,
PELO_DUCKDB_INCLUDE, the directory of duckdb.h, and PELO_C_FLAGS, the
compiler's flags of the build's instrumentation (none in a plain build)."""

import datetime
import os
import subprocess
import tempfile
import unittest

import documents
import duckdb_session
from duckdb_session import Error, quote
import reference

SECONDS_PER_DAY = 86400
UNIX_EPOCH_DAY = reference.day_of(datetime.date(1970, 1, 1))
LAST_DAY = reference.day_of(datetime.date(9999, 12, 31))

# Each date type as a column of seconds since 1970-01-01 (`s`) makes it; the
# years each holds. TIMESTAMP WITH TIME ZONE is made in UTC.
TYPES = {
    "DATE": ("(DATE '1970-01-01' + ({s} // 86400)::INTEGER)", 1582, 9999),
    "TIMESTAMP_S": ("make_timestamp({s} * 1000000)::TIMESTAMP_S", 1582, 9999),
    "TIMESTAMP_MS": ("make_timestamp({s} * 1000000)::TIMESTAMP_MS", 1582, 9999),
    "TIMESTAMP": ("make_timestamp({s} * 1000000)", 1582, 9999),
    "TIMESTAMP_NS": ("make_timestamp_ns({s} * 1000000000)", 1678, 2261),
    "TIMESTAMPTZ": ("make_timestamp({s} * 1000000)::TIMESTAMPTZ", 1582, 9999),
    "VARCHAR": ("strftime(make_timestamp({s} * 1000000), '%Y-%m-%d %H:%M:%S')", 1582, 9999),
}


def year_of_seconds(s):
    return (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=s)).year


def sample():
    """Rows (i, seconds1, seconds2, basis) from the shared seeded sample, its
    day numbers as whole seconds since 1970."""
    rows = []
    for i, (day1, day2, basis) in enumerate(reference.sample(LAST_DAY)):
        s1, s2 = (round((day - UNIX_EPOCH_DAY) * SECONDS_PER_DAY) for day in (day1, day2))
        rows.append((i, s1, s2, basis))
    return rows


def bits_of(values):
    return [reference.bits(v) for v in values]


def in_every_duckdb(test):
    """The test, run in each DuckDB of the environment, given its library."""
    def run(self):
        for version, library in duckdb_session.libraries().items():
            with self.subTest(duckdb=version):
                test(self, library)
    run.__name__ = test.__name__
    return run


class DuckDBExtension(unittest.TestCase):

    @in_every_duckdb
    def test_every_date_type_gives_fnhost_bits_on_the_moments_rule(self, library):
        rows = sample()
        values = ", ".join(f"({i}, {s1}, {s2}, {quote(basis)})" for i, s1, s2, basis in rows)
        statements = ["SET TimeZone = 'UTC'", "CREATE TABLE pairs(i INTEGER, s1 BIGINT, s2 BIGINT, basis VARCHAR)",
                      f"INSERT INTO pairs VALUES {values}"]
        chosen = {}
        for name, (make, first, last) in TYPES.items():
            taken = [r for r in rows if all(first <= year_of_seconds(s) <= last for s in r[1:3]) and
                     (name != "DATE" or (r[1] % SECONDS_PER_DAY == 0 and r[2] % SECONDS_PER_DAY == 0))]
            self.assertGreater(len(taken), 50, name)
            chosen[name] = taken
            ids = ", ".join(str(r[0]) for r in taken)
            statements.append(f"CREATE TABLE t_{name} AS SELECT i, {make.replace('{s}', 's1')} AS a, "
                              f"{make.replace('{s}', 's2')} AS b, basis FROM pairs WHERE i IN ({ids})")
        # A zoned moment is read in UTC whatever the session's zone.
        statements.append("SET TimeZone = 'Asia/Tokyo'")
        for name in TYPES:
            statements.append(f"SELECT yrdif(a, b, basis), yrdif(a, b), datdif(a, b, basis), typeof(a), "
                              f"yrdif_through_modules(a, b, basis), yrdif_through_modules(a, b), "
                              f"datdif_through_modules(a, b, basis) FROM t_{name} ORDER BY i")
        outcomes = duckdb_session.rows(statements, library)[-len(TYPES):]
        for (name, taken), got in zip(chosen.items(), outcomes):
            days = [(reference.moment_value(s1, SECONDS_PER_DAY, UNIX_EPOCH_DAY),
                     reference.moment_value(s2, SECONDS_PER_DAY, UNIX_EPOCH_DAY), basis)
                    for _, s1, s2, basis in taken]
            expected = reference.references(days)
            self.assertEqual(len(got), len(taken), name)
            self.assertIn(got[0][3], (name, "TIMESTAMP WITH TIME ZONE"))
            # By the column evaluation and through the modules alike.
            for row, want, pair in zip(got, expected, taken):
                self.assertEqual(bits_of(row[:3]), bits_of(want), f"{name}: {pair}")
                self.assertEqual(bits_of(row[4:7]), bits_of(want), f"{name} through the modules: {pair}")

    @in_every_duckdb
    def test_null_infinity_and_the_missing_value_give_null(self, library):
        d1, d2 = "DATE '2019-01-15'", "DATE '2020-07-20'"
        cases = [
            f"yrdif(NULL, {d2}, 'ACT/360')", f"yrdif({d1}, NULL, 'ACT/360')", f"yrdif({d1}, {d2}, NULL)",
            f"yrdif(NULL, {d2})", f"datdif({d1}, {d2}, NULL)", f"datdif(NULL::VARCHAR, '2020-01-01', 'ACT/ACT')",
            f"yrdif('infinity'::DATE, {d2})", f"yrdif({d1}, '-infinity'::DATE, 'ACT/ACT')",
            "yrdif('infinity'::TIMESTAMP, TIMESTAMP '2020-01-01')", "datdif(TIMESTAMP '2020-01-01', '-infinity'::TIMESTAMP, 'ACT/ACT')",
            "yrdif('infinity'::TIMESTAMP_S, TIMESTAMP_S '2020-01-01')", "yrdif('infinity'::TIMESTAMP_MS, TIMESTAMP_MS '2020-01-01')",
            "yrdif('infinity'::TIMESTAMP_NS, TIMESTAMP_NS '2020-01-01')", "yrdif('infinity'::TIMESTAMPTZ, TIMESTAMPTZ '2020-01-01 00:00:00+00')",
            # The modules' missing value: no basis named, AGE for DATDIF, a
            # date outside the usable range.
            f"datdif({d1}, {d2}, 'AGE')", f"yrdif({d1}, {d2}, 'XYZ')", f"yrdif(DATE '1581-12-31', {d2})",
            f"datdif('1500-01-01', '2020-01-01', 'ACT/ACT')",
            f"pelo_explain(NULL, {d1}, {d2})", f"pelo_explain('YRDIF', NULL, {d2}, 'ACT/360')",
            f"pelo_explain('YRDIF', {d1}, {d2}, NULL)",
        ]
        got = duckdb_session.rows([f"SELECT {case}" for case in cases], library)
        for case, outcome in zip(cases, got):
            self.assertEqual(outcome, [(None,)], case)
        # NULL rows among others in one vector: each row its own.
        [mixed] = duckdb_session.rows([
            "SELECT yrdif(a, b, c), yrdif_through_modules(a, b, c) FROM (VALUES (1, DATE '2019-01-15', DATE '2020-07-20', 'ACT/360'), "
            "(2, NULL, DATE '2020-07-20', 'ACT/360'), (3, DATE '2019-01-15', DATE '2020-07-20', NULL), "
            "(4, DATE '2019-01-15', DATE '2020-07-20', 'AGE'), (5, DATE '2019-01-15', DATE '2020-07-20', '30/360')) "
            "t(i, a, b, c) ORDER BY i"], library)
        for column in (0, 1):
            self.assertEqual([r[column] for r in mixed], [552 / 360, None, None, 1.5095890410958903, 545 / 360])

    @in_every_duckdb
    def test_bad_input_is_an_error_in_duckdbs_words(self, library):
        cases = [
            ("SELECT yrdif('2019-02-30', '2020-01-01')",
             'Invalid Input Error: yrdif: date1 "2019-02-30" is not a date of the calendar: February 2019 has 28 days'),
            ("SELECT datdif('2019-01-15', 'soon', 'ACT/ACT')",
             'Invalid Input Error: datdif: date2 "soon" is not a date: '),
            ("SELECT yrdif(x, '2020-01-01') FROM (VALUES ('2019-01-15'), ('2019-13-01')) t(x)",
             'Invalid Input Error: yrdif: date1 "2019-13-01" is not a date of the calendar: the month 13 is not 1 to 12'),
            ("SELECT pelo_explain('FOO', DATE '2019-01-15', DATE '2020-07-20')",
             'Invalid Input Error: pelo_explain: explain knows YRDIF and DATDIF, not "FOO"'),
            ("SELECT pelo_explain('DATDIF', DATE '2019-01-15', DATE '2020-07-20')",
             "Invalid Input Error: pelo_explain: DATDIF takes 3 arguments, not 2"),
            ("SELECT datdif(DATE '2019-01-15', DATE '2020-07-20')",
             "Binder Error: No function matches the given name and argument types 'datdif(DATE, DATE)'"),
            ("SELECT yrdif(1, 2)", "Binder Error: No function matches the given name and argument types"),
            ("SELECT yrdif(DATE '2019-01-15', DATE '2020-07-20', 360)",
             "Binder Error: No function matches the given name and argument types"),
        ]
        got = duckdb_session.run([sql for sql, _ in cases], library)
        for (sql, words), outcome in zip(cases, got):
            self.assertIsInstance(outcome, Error, sql)
            self.assertTrue(str(outcome).startswith(words), f"{sql}: {outcome}")

    @in_every_duckdb
    def test_pelo_explain_gives_fnhosts_document(self, library):
        calls = [("YRDIF", "2000-02-29", "2004-03-01", None), ("DATDIF", "2021-03-31", "2021-02-28", "30/360"),
                 ("yrdif", "2019-01-15 18:00", "2020-07-20 06:00", "ACT/ACT")]
        expected = []
        for function, a, b, basis in calls:
            expected.append(subprocess.run([os.environ["PELO_FNHOST"], "explain", "--json", function, a, b] +
                                           ([basis] if basis else []), capture_output=True, check=True,
                                           text=True).stdout)
        statements = []
        for function, a, b, basis in calls:
            typed = (lambda t: f"TIMESTAMP {quote(t)}") if " " in a else (lambda t: f"DATE {quote(t)}")
            extra = f", {quote(basis)}" if basis else ""
            statements.append(f"SELECT pelo_explain({quote(function)}, {typed(a)}, {typed(b)}{extra}), "
                              f"pelo_explain({quote(function)}, {quote(a)}, {quote(b)}{extra})")
        # Many rows of one vector, each its own document.
        statements.append("SELECT DISTINCT json_extract_string(pelo_explain('DATDIF', DATE '2020-01-01', "
                          "DATE '2020-01-01' + i::INTEGER, 'ACT/ACT'), '$.result.text') = i::VARCHAR "
                          "FROM range(3000) t(i)")
        got = duckdb_session.rows(statements, library)
        for call, want, outcome in zip(calls, expected, got):
            self.assertEqual(outcome, [(want, want)], call)
        self.assertEqual(got[-1], [(True,)])

    @in_every_duckdb
    def test_a_million_rows_on_duckdbs_threads_give_fnhosts_bits(self, library):
        bases = ["30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", "act/360", "XYZ", "Actual"]
        span = LAST_DAY - reference.FIRST_DAY + 200
        make = (f"CREATE TABLE big AS SELECT i, DATE '1960-01-01' + ((hash(i) % {span})::BIGINT + {reference.FIRST_DAY - 100})"
                f"::INTEGER AS a, DATE '1960-01-01' + ((hash(i + 7777777) % {span})::BIGINT + {reference.FIRST_DAY - 100})"
                f"::INTEGER AS b, {'[' + ', '.join(quote(b) for b in bases) + ']'}[i % {len(bases)} + 1] AS basis "
                f"FROM range(1000000) t(i)")
        query = ("SELECT i, a - DATE '1960-01-01', b - DATE '1960-01-01', basis, yrdif(a, b, basis), yrdif(a, b), "
                 "datdif(a, b, 'ACT/ACT'), datdif(a, b, basis) FROM big ORDER BY i")
        threads, rows = duckdb_session.rows(["SELECT current_setting('threads')", make, query], library)[::2]
        # DuckDB's own default: a thread per core.
        if os.cpu_count() > 1:
            self.assertGreater(int(threads[0][0]), 1)
        self.assertEqual(len(rows), 1000000)
        if not hasattr(DuckDBExtension, "reference_rows"):
            days = [(float(r[1]), float(r[2]), r[3]) for r in rows]
            DuckDBExtension.reference_rows = (rows, bits_of(reference.fnhost_batch("YRDIF", days)),
                              bits_of(reference.fnhost_batch("YRDIF", [d[:2] for d in days])),
                              bits_of(reference.fnhost_batch("DATDIF", [(d[0], d[1], "ACT/ACT") for d in days])),
                              bits_of(reference.fnhost_batch("DATDIF", days)))
            self.assertTrue(any(r[4] is None for r in rows) and any(r[4] is not None for r in rows))
        first, *columns = DuckDBExtension.reference_rows
        self.assertEqual([r[:4] for r in rows], [r[:4] for r in first])
        for column, want in zip(range(4, 8), columns):
            self.assertEqual(bits_of(r[column] for r in rows), want, f"column {column}")

    @in_every_duckdb
    def test_the_shell_sessions_of_the_documents(self, library):
        def shell_text(value):
            if value is None:
                return ""
            if isinstance(value, bool):
                return "true" if value else "false"
            return repr(value) if isinstance(value, float) else str(value)

        examples = documents.sessions("duckdb")
        self.assertTrue(examples)
        extension = os.environ["PELO_DUCKDB_EXTENSION"]
        for session in examples:
            commands = [command.replace("build/modules/duckdb/pelo.duckdb_extension", extension).rstrip(";")
                        for command in session.commands("D ")]
            # The extension is loaded by the session's own first command.
            outcomes = duckdb_session.run(commands, library, load=False)
            printed = "".join("|".join(shell_text(v) for v in row) + "\n" for outcome in outcomes
                              for row in (outcome if not isinstance(outcome, Error) else [(str(outcome),)]))
            self.assertEqual(printed, session.output("D "), session.where)

    @in_every_duckdb
    def test_a_load_without_the_modules_fails_saying_why(self, library):
        with tempfile.TemporaryDirectory() as work:
            # The extension alone, with no modules in the directory above it.
            os.makedirs(os.path.join(work, "duckdb"))
            alone = os.path.join(work, "duckdb", "pelo.duckdb_extension")
            with open(os.environ["PELO_DUCKDB_EXTENSION"], "rb") as built, open(alone, "wb") as copy:
                copy.write(built.read())
            load, call = duckdb_session.run([f"LOAD {quote(alone)}", "SELECT yrdif('2019-01-15', '2020-07-20')"],
                                            library, load=False)
        self.assertIsInstance(load, Error)
        self.assertIn(f"pelo: cannot load '{os.path.realpath(work)}/pelomane.so': no such file", str(load))
        self.assertIsInstance(call, Error)
        self.assertIn("Scalar Function with name yrdif does not exist", str(call))

    @in_every_duckdb
    def test_the_c_of_the_guide_loads_the_extension(self, library):
        [block] = documents.sessions("c")
        code = "\n".join(block.lines).replace("/usr/lib/pelo/duckdb/pelo.duckdb_extension",
                                              os.environ["PELO_DUCKDB_EXTENSION"])
        program = f"""#include <duckdb.h>
#include <stdio.h>
int main(void) {{
{code}
duckdb_result result;
if (duckdb_query(con, "SELECT yrdif(DATE '2019-01-15', DATE '2020-07-20', 'ACT/360')", &result) == DuckDBError) {{
  printf("%s\\n", duckdb_result_error(&result));
  return 1;
}}
printf("%.17g\\n", duckdb_value_double(&result, 0, 0));
duckdb_destroy_result(&result);
duckdb_disconnect(&con);
duckdb_close(&db);
return 0;
}}
"""
        with tempfile.TemporaryDirectory() as work:
            source, binary = os.path.join(work, "guide.c"), os.path.join(work, "guide")
            with open(source, "w", encoding="utf-8") as out:
                out.write(program)
            # Instrumented as the build is, so that it can load the build's extension.
            flags = os.environ.get("PELO_C_FLAGS", "").split()
            subprocess.run(["cc", "-std=c11", "-Wno-deprecated-declarations", *flags, "-I",
                            os.environ["PELO_DUCKDB_INCLUDE"], source, "-o", binary, "-L", library, "-lduckdb"],
                           check=True)
            run = subprocess.run([binary], capture_output=True, text=True,
                                 env=dict(os.environ, LD_LIBRARY_PATH=library,
                                          LSAN_OPTIONS=duckdb_session.without_leak_check()))
        self.assertEqual((run.returncode, run.stdout), (0, "1.5333333333333334\n"), run.stderr)


if __name__ == "__main__":
    unittest.main()
