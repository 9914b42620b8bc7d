"""The golden digest through every host: every function and basis over a fixed
grid of date pairs, through every path of every host, hashed and checked
against one digest written here, so that no change moves a bit of any result
on any path unnoticed.

The grid: month ends and leap days (31 January, 28 and 29 February, 1 and 31
March, 30 June, 31 December) of years from 1582 to 9999, the 31sts again at
18:00, and a missing date; every ordered pair of them, for YRDIF without a
basis, YRDIF and DATDIF with each basis text of tests/support/basis_texts.h
(blank and empty ones and ones that name no basis among them) and with a
missing basis. Every host holds these dates exactly: a time of day of 18:00 is
0.75 of a day. The grid of dates alone (the midnights and the missing date)
goes through each host's type of dates; the whole grid through its type of
instants, or text.

The digest of a path is FNV-1a (64 bits) over each result's 64 bits, little
end first, in the grid's order: call by call, date 1 by date 1, date 2 by date
2. A missing result (NULL in SQL, NA in R, the missing value's NaN in Python,
`.` from fnhost batch) counts as the modules' missing value, 0xFFFFD10000000000;
statuses are not hashed, since not every host has them. Each host prints its
results' exact bits: PostgreSQL as float8send's bytes, R with writeBin, DuckDB's
driver in C's %a, SQLite as Python floats, fnhost batch as the shortest decimal
that reads back to the same double.

The paths: the Python package by the column evaluation and through_modules;
fnhost batch with and without --through-modules; SQLite's yrdif and datdif and
their _through_modules forms; PostgreSQL with pelo.through_modules off and on;
the R package with options(pelo.through_modules) FALSE and TRUE; in every
DuckDB of the build, both families of functions. A path whose digest is not
the one written here is reported with the first cells where it differs from
the Python package's column evaluation.

Runs under scripts/with-postgres, with the environment of instants_test.py."""

import datetime
import os
import re
import struct
import subprocess
import tempfile
import unittest

import numpy as np

import duckdb_session
import hosts
import pelo

# The digests of the whole grid and of the grid of dates alone, as the Python
# package's column evaluation gives them. When results change on purpose,
# regenerate them: run `ctest -R golden_digest_through_every_host
# --output-on-failure` in the build directory; test_python_package fails
# naming the digests it computed, and every other path fails with the cells
# where it differs from the package, if it does. Write the package's digests
# here, and say in the commit which results changed and why.
GRID_DIGEST = 0xEF343B174E025C4B
DATE_GRID_DIGEST = 0x045B04188E79566E

MISSING_BITS = 0xFFFFD10000000000
assert MISSING_BITS == pelo.MISSING_VALUE_BITS

YEARS = (1582, 1600, 1900, 1999, 2000, 2001, 2004, 2019, 2020, 2100, 9999)
MONTH_DAYS = ((1, 31), (2, 28), (2, 29), (3, 1), (3, 31), (6, 30), (12, 31))
EVENING = datetime.time(18, 0)
SECONDS_PER_DAY = 86400
UNIX_EPOCH = datetime.date(1970, 1, 1)
HOST_EPOCH = datetime.date(1960, 1, 1)


def grid_dates():
    """The grid's dates in order: datetime.datetime, or None for the missing date."""
    dates = []
    for year in YEARS:
        for month, day in MONTH_DAYS:
            try:
                date = datetime.date(year, month, day)
            except ValueError:  # 29 February of a common year
                continue
            dates.append(datetime.datetime.combine(date, datetime.time()))
            if day == 31:
                dates.append(datetime.datetime.combine(date, EVENING))
    return dates + [None]


def basis_texts():
    """The texts of BASIS_TEXT_CASES in tests/support/basis_texts.h, in order."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "basis_texts.h")
    with open(path, encoding="utf-8") as header:
        literals = re.findall(r'^\s*\{"((?:[^"\\]|\\.)*)",', header.read(), re.MULTILINE)
    texts = [literal.encode("ascii").decode("unicode_escape") for literal in literals]
    # Every host takes these as they are: ASCII, no line breaks.
    assert len(texts) > 20 and all(t.isascii() and "\n" not in t and "\r" not in t for t in texts), texts
    return texts


class _MissingBasis:
    def __repr__(self):
        return "NULL"


# A missing basis, as each host spells it: NULL in SQL, NA in R, None in an
# array of texts in Python (a missing text there is blank, which names no
# basis), an empty field for fnhost batch, which has no missing text.
MISSING_BASIS = _MissingBasis()
BASES = basis_texts()
# (function, basis): None for YRDIF's call without a basis.
CALLS = ([("YRDIF", None)] + [("YRDIF", text) for text in BASES] + [("YRDIF", MISSING_BASIS)] +
         [("DATDIF", text) for text in BASES] + [("DATDIF", MISSING_BASIS)])
GRIDS = {"instants": grid_dates(), "dates": [d for d in grid_dates() if d is None or d.time() == datetime.time()]}
GRID_DIGESTS = {"instants": GRID_DIGEST, "dates": DATE_GRID_DIGEST}


def pairs(grid):
    """The grid's pairs of dates in order (date 1, date 2)."""
    dates = GRIDS[grid]
    return [(a, b) for a in dates for b in dates]


def iso(date):
    """A date as text: yyyy-mm-dd, with hh:mm:ss after a time of day."""
    return date.date().isoformat() if date.time() == datetime.time() else date.isoformat(" ")


def days_since(date, epoch):
    """Whole days from `epoch` to the date's day."""
    return (date.date() - epoch).days


def unix_seconds(date):
    return days_since(date, UNIX_EPOCH) * SECONDS_PER_DAY + date.hour * 3600


_digests = {}


def digest(bits):
    """FNV-1a 64 over the 64 bits of each result, little end first."""
    data = bits.astype("<u8").tobytes()
    if data not in _digests:
        value = 0xCBF29CE484222325
        for byte in data:
            value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        _digests[data] = value
    return _digests[data]


def float_bits(values):
    """The bits of a sequence of floats, None for a missing result."""
    array = np.array([np.nan if v is None else v for v in values], dtype=np.float64).view(np.uint64)
    array[[i for i, v in enumerate(values) if v is None]] = MISSING_BITS
    return array


# The Python package on numpy arrays: instants as datetime64[s], dates as
# datetime64[D], NaT for the missing date.
def python_results(grid, through_modules):
    unit = "s" if grid == "instants" else "D"
    dates = np.array([np.datetime64("NaT") if d is None else np.datetime64(d.isoformat(), unit) for d in GRIDS[grid]],
                     dtype=f"M8[{unit}]")
    first, second = np.repeat(dates, len(dates)), np.tile(dates, len(dates))
    missing = np.full(len(first), None, dtype=object)
    results = []
    for function, basis in CALLS:
        evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
        arguments = (first, second) + (() if basis is None else (missing if basis is MISSING_BASIS else basis,))
        results.append(np.asarray(evaluate(*arguments, through_modules=through_modules), dtype=np.float64))
    return np.concatenate(results).view(np.uint64)


# fnhost batch, one run per function: instants as text, dates as day numbers
# (0 is 1960-01-01), '.' for the missing date; every basis quoted.
def fnhost_results(grid, through_modules):
    if grid == "instants":
        texts = ["." if d is None else iso(d) for d in GRIDS[grid]]
    else:
        texts = ["." if d is None else str(days_since(d, HOST_EPOCH)) for d in GRIDS[grid]]
    date_pairs = [f"{a},{b}" for a in texts for b in texts]
    results = []
    for function in ("YRDIF", "DATDIF"):
        lines = []
        for called, basis in CALLS:
            if called != function:
                continue
            if basis is None:
                tail = ""
            elif basis is MISSING_BASIS:
                tail = ","
            else:
                tail = ',"' + basis.replace('"', '""') + '"'
            lines += [pair + tail for pair in date_pairs]
        command = [os.environ["PELO_FNHOST"], "batch"] + (["--through-modules"] if through_modules else []) + [function]
        run = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True, text=True, check=False)
        if run.returncode != 0:
            raise AssertionError(f"fnhost batch failed: {run.stderr}")
        out = run.stdout.splitlines()
        if len(out) != len(lines):
            raise AssertionError(f"fnhost batch gave {len(out)} lines for {len(lines)} rows")
        results += [None if value == "." else float(value) for value, _ in (line.rsplit(",", 2)[-2:] for line in out)]
    return float_bits(results)


# SQLite: instants as text, dates as Julian day numbers (REAL), as SQLite's
# own date functions take both; NULL for the missing date. The basis is a
# parameter of the statement, a constant of it.
def sqlite_results(grid, through_modules):
    if grid == "instants":
        values = [None if d is None else iso(d) for d in GRIDS[grid]]
    else:
        values = [None if d is None else days_since(d, UNIX_EPOCH) + 2440587.5 for d in GRIDS[grid]]
    db = hosts.sqlite_connection()
    db.execute("CREATE TABLE d(i INTEGER PRIMARY KEY, v)")
    db.executemany("INSERT INTO d VALUES (?, ?)", enumerate(values))
    suffix = "_through_modules" if through_modules else ""
    results = []
    for function, basis in CALLS:
        statement = (f"SELECT {function.lower()}{suffix}(a.v, b.v{'' if basis is None else ', ?'}) "
                     "FROM d AS a, d AS b ORDER BY a.i, b.i")
        parameters = () if basis is None else (None if basis is MISSING_BASIS else basis,)
        results += [value for (value,) in db.execute(statement, parameters)]
    db.close()
    return float_bits(results)


def sql_text(text):
    return "'" + text.replace("'", "''") + "'"


# PostgreSQL: instants as timestamp, dates as date, NULL for the missing date;
# each call one statement over the pairs, whose results come back as the hex
# of float8send's bytes (big end first), one line per call.
def postgresql_results(grid, through_modules):
    kind = "timestamp" if grid == "instants" else "date"
    values = ", ".join(f"({i}, {'NULL' if d is None else kind + ' ' + sql_text(iso(d))})"
                       for i, d in enumerate(GRIDS[grid]))
    lines = ["CREATE EXTENSION IF NOT EXISTS pelo;", f"SET pelo.through_modules = {'on' if through_modules else 'off'};",
             f"CREATE TEMPORARY TABLE d(i integer, v {kind});", f"INSERT INTO d VALUES {values};"]
    for function, basis in CALLS:
        extra = "" if basis is None else ", NULL::text" if basis is MISSING_BASIS else ", " + sql_text(basis)
        lines.append(f"SELECT string_agg(coalesce(encode(float8send({function.lower()}(a.v, b.v{extra})), 'hex'), ''), "
                     "',' ORDER BY a.i, b.i) FROM d AS a CROSS JOIN d AS b;")
    out = hosts.psql("\n".join(lines) + "\n")
    if len(out) != len(CALLS):
        raise AssertionError(f"psql gave {len(out)} lines for {len(CALLS)} calls")
    return np.array([int(field, 16) if field else MISSING_BITS for line in out for field in line.split(",")],
                    dtype=np.uint64)


# DuckDB: instants as TIMESTAMP, dates as DATE, NULL for the missing date;
# one statement of every call of a family, a column each.
def duckdb_results(grid, through_modules, library):
    kind = "TIMESTAMP" if grid == "instants" else "DATE"
    values = ", ".join(f"({i}, {'NULL' if d is None else kind + ' ' + duckdb_session.quote(iso(d))})"
                       for i, d in enumerate(GRIDS[grid]))
    suffix = "_through_modules" if through_modules else ""
    columns = []
    for function, basis in CALLS:
        extra = ("" if basis is None else ", CAST(NULL AS VARCHAR)" if basis is MISSING_BASIS else
                 ", " + duckdb_session.quote(basis))
        columns.append(f"{function.lower()}{suffix}(a.v, b.v{extra})")
    [rows] = duckdb_session.rows([f"CREATE TABLE d AS SELECT * FROM (VALUES {values}) t(i, v)",
                                  f"SELECT {', '.join(columns)} FROM d AS a, d AS b ORDER BY a.i, b.i"], library)[1:]
    return float_bits([row[column] for column in range(len(CALLS)) for row in rows])


# The R package: instants as POSIXct in UTC, dates as Date, NA for the missing
# date; each basis text sent in hexadecimal, a missing one as NA. Every result
# is written with writeBin, in the order of the grids, then of the options,
# then of the grid's cells. A warning is an error, but for that of results
# made NA by a basis that names none.
R_PROGRAM = r"""
options(warn = 2)
directory <- commandArgs(trailingOnly = TRUE)[[1L]]
calls <- read.table(file.path(directory, "calls"), colClasses = "character", col.names = c("fun", "kind", "hex"))
text_of <- function(hex) {
  hex <- substring(hex, 2L)
  if (!nzchar(hex)) return("")
  rawToChar(as.raw(strtoi(substring(hex, seq(1L, nchar(hex), 2L), seq(2L, nchar(hex), 2L)), 16L)))
}
output <- file(file.path(directory, "results"), "wb")
for (grid in c("POSIXct", "Date")) {
  values <- readBin(file.path(directory, grid), "double", n = 1e6)
  dates <- if (grid == "POSIXct") .POSIXct(values, tz = "UTC") else .Date(values)
  n <- length(dates)
  date1 <- dates[rep(seq_len(n), each = n)]
  date2 <- dates[rep(seq_len(n), times = n)]
  for (through_modules in c(FALSE, TRUE)) {
    options(pelo.through_modules = through_modules)
    for (i in seq_len(nrow(calls))) {
      evaluate <- if (calls$fun[[i]] == "YRDIF") pelo::yrdif else pelo::datdif
      results <- withCallingHandlers(switch(calls$kind[[i]],
                                            none = evaluate(date1, date2),
                                            na = evaluate(date1, date2, NA_character_),
                                            evaluate(date1, date2, text_of(calls$hex[[i]]))),
                                     pelo_warning_basis = function(w) invokeRestart("muffleWarning"))
      writeBin(results, output)
    }
  }
}
close(output)
"""
R_NA_BITS = 0x7FF00000000007A2
R_GRIDS = {"instants": "POSIXct", "dates": "Date"}


def r_results():
    """{(grid, through_modules): bits} from one run of R."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "calls"), "w", encoding="ascii") as calls:
            for function, basis in CALLS:
                kind = "none" if basis is None else "na" if basis is MISSING_BASIS else "text"
                calls.write(f"{function} {kind} x{(basis if kind == 'text' else '').encode('ascii').hex()}\n")
        for grid, kind in R_GRIDS.items():
            unit = 1 if kind == "POSIXct" else SECONDS_PER_DAY
            values = np.array([R_NA_BITS if d is None else np.float64(unix_seconds(d) / unit).view(np.uint64)
                               for d in GRIDS[grid]], dtype=np.uint64)
            values.astype("<u8").tofile(os.path.join(directory, kind))
        hosts.rscript(R_PROGRAM, [directory])
        bits = np.fromfile(os.path.join(directory, "results"), dtype="<u8").astype(np.uint64)
    # R's NA: a NaN whose low 32 bits are 1954, as R_IsNA tells it.
    is_na = ((bits & 0x7FF0000000000000) == 0x7FF0000000000000) & ((bits & 0xFFFFFFFF) == 1954)
    bits[is_na] = MISSING_BITS
    out, at = {}, 0
    for grid in R_GRIDS:
        size = len(CALLS) * len(GRIDS[grid]) ** 2
        for through_modules in (False, True):
            out[(grid, through_modules)] = bits[at:at + size]
            at += size
    if at != len(bits):
        raise AssertionError(f"R wrote {len(bits)} results, not {at}")
    return out


def shown(bits):
    if bits == MISSING_BITS:
        return "missing"
    return f"{struct.unpack('<d', struct.pack('<Q', int(bits)))[0]!r} (0x{int(bits):016x})"


def cell(grid, index):
    """The call of one cell of a grid, as text."""
    size = len(GRIDS[grid])
    call, pair = divmod(int(index), size * size)
    function, basis = CALLS[call]
    a, b = (GRIDS[grid][k] for k in divmod(pair, size))
    dates = ", ".join("missing" if d is None else iso(d) for d in (a, b))
    return f"{function}({dates}{'' if basis is None else ', ' + repr(basis)})"


class GoldenDigestThroughEveryHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The Python package's column evaluation: what any other path that
        # misses the digest is compared with, cell by cell.
        cls.reference = {grid: python_results(grid, False) for grid in GRIDS}
        # The grid reaches results and missing ones, and the sign of zero.
        for bits in cls.reference.values():
            assert len(bits) == len(CALLS) * (len(bits) // len(CALLS))
            assert (bits == MISSING_BITS).any() and (bits != MISSING_BITS).any()
            assert (bits == 0x8000000000000000).any() and (bits == 0).any()

    def check(self, host, grid, bits):
        """One path's results on a grid held to the grid's digest; where they
        miss it, the first cells where they differ from the Python package's."""
        with self.subTest(host=host, grid=grid):
            reference = self.reference[grid]
            self.assertEqual(len(bits), len(reference), f"{host}: the number of results on the grid of {grid}")
            found = digest(bits)
            if found == GRID_DIGESTS[grid]:
                return
            differ = np.flatnonzero(bits != reference)
            if len(differ) == 0:
                self.fail(f"{host}, grid of {grid}: digest 0x{found:016x}, not 0x{GRID_DIGESTS[grid]:016x}, with the "
                          "Python package's results: test_python_package says what it gives")
            cells = "".join(f"\n  {cell(grid, k)}: Python package {shown(reference[k])}, {host} {shown(bits[k])}"
                            for k in differ[:5])
            self.fail(f"{host}, grid of {grid}: digest 0x{found:016x}, not 0x{GRID_DIGESTS[grid]:016x}; "
                      f"{len(differ)} of {len(bits)} results differ from the Python package's{cells}")

    def test_python_package(self):
        found = {grid: digest(bits) for grid, bits in self.reference.items()}
        self.assertEqual(found, GRID_DIGESTS,
                         "the Python package's digests are GRID_DIGEST = 0x{instants:016x} and DATE_GRID_DIGEST = "
                         "0x{dates:016x}: if the results changed on purpose, write them into this test".format(**found))
        for grid in GRIDS:
            self.check("Python package, through_modules=True", grid, python_results(grid, True))

    def test_fnhost_batch(self):
        for grid in GRIDS:
            for through_modules in (False, True):
                self.check(f"fnhost batch{' --through-modules' if through_modules else ''}", grid,
                           fnhost_results(grid, through_modules))

    def test_sqlite(self):
        for grid in GRIDS:
            for through_modules in (False, True):
                self.check(f"SQLite yrdif/datdif{'_through_modules' if through_modules else ''}", grid,
                           sqlite_results(grid, through_modules))

    def test_postgresql(self):
        for grid in GRIDS:
            for through_modules in (False, True):
                self.check(f"PostgreSQL, pelo.through_modules {'on' if through_modules else 'off'}", grid,
                           postgresql_results(grid, through_modules))

    @unittest.skipUnless(os.environ.get("PELO_DUCKDB_DRIVER"), "the build has no DuckDB extension")
    def test_duckdb(self):
        for version, library in duckdb_session.libraries().items():
            for grid in GRIDS:
                for through_modules in (False, True):
                    self.check(f"DuckDB {version} yrdif/datdif{'_through_modules' if through_modules else ''}", grid,
                               duckdb_results(grid, through_modules, library))

    @unittest.skipUnless(os.environ.get("PELO_RSCRIPT"), "the build has no R package")
    def test_r(self):
        for (grid, through_modules), bits in r_results().items():
            self.check(f"R {R_GRIDS[grid]}, options(pelo.through_modules = {str(through_modules).upper()})", grid,
                       bits)


if __name__ == "__main__":
    unittest.main()
