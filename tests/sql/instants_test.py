"""One table of instants through every host: the Python package (each
datetime64 unit that holds an instant exactly, pandas Timestamps, Python
datetimes), SQLite (the instants its text holds: to the millisecond, years up
to 9999), PostgreSQL (timestamp, and timestamptz in UTC; to the microsecond),
DuckDB (every kind of TIMESTAMP in the instants it holds, TIMESTAMPTZ, DATE,
and the text of the instants) and the R package (POSIXct in UTC, and Date, on the installed package: the
instants their doubles hold) give the bits of fnhost on the date values that
the one rule for moments makes of the instants (the greatest double not after
the moment, worked out with exact fractions here), the sign of zero included.

The instants are ordinary ones, the last microsecond of a day, and those within
one double step of midnight at large years, where one step is 40 or 80
microseconds: rounded to the nearest double, they would land on the next day or
on the day's own midnight.

Runs under scripts/with-postgres. Environment: PSQL, PELO_FNHOST,
PELO_SQLITE_EXTENSION, PYTHONPATH holding the built package, for DuckDB those
of duckdb_session.py (without them, the build has no DuckDB extension and its
test is skipped), and for R
PELO_RSCRIPT with R_LIBS holding the installed package (without PELO_RSCRIPT,
the build has no R package and its test is skipped)."""

import datetime
import fractions
import os
import unittest

import numpy as np
import pandas as pd

import duckdb_session
import hosts
import pelo
import reference

SECONDS_PER_DAY = 86400
UNIX_EPOCH_DAY = reference.day_of(datetime.date(1970, 1, 1))

INSTANTS = [
    "2019-01-15 09:10:11.123456", "2020-07-20 17:00:00", "2020-02-29 23:59:59.999999", "2000-03-01 00:00:00",
    "1960-01-01 00:00:00.000001", "1960-01-01 12:00:00", "1959-12-31 23:59:59.999999", "1959-12-31 00:00:00.5",
    "1958-12-31 18:00:00.25", "1582-01-01 00:00:00.000001", "1900-02-28 23:59:59.999", "2262-04-11 23:47:16.854775",
    "9000-07-01 00:00:00.000023", "9000-07-01 00:00:00", "9000-06-30 23:59:59.999990", "9000-06-30 23:59:59.999",
    "9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999999", "12345-06-07 00:00:00.000040",
    "19999-12-31 23:59:59.999999", "19999-12-31 00:00:00.000079", "20000-01-01 00:00:00.000080",
    "20000-12-26 23:59:59.999999", "20000-12-26 00:00:00.000001",
    # Just outside the days the modules take: the missing value.
    "1581-12-31 23:59:59.999999", "20000-12-27 00:00:00",
    # The same places in binary fractions of a second, as a double of seconds
    # since 1970 holds them (R's POSIXct), each that double's next to a
    # midnight: 2^-15 s in 9000, 2^-13 s in 20000, 2^-24 s next to 1960-01-01,
    # 2^-19 s in 1582. No other host holds them exactly. Far from 1970 such a
    # double is coarser than half a step of the date value, and only the last
    # bits tell the rule from rounding; next to 1970-01-01 it is finest, and
    # 2^-30 s before that midnight lies within half a step (2^-41 days) of it:
    # rounded to the nearest, it would land on the next day.
    "9000-06-30 23:59:59.999969482421875", "9000-07-01 00:00:00.000030517578125",
    "20000-12-26 23:59:59.9998779296875", "1960-01-01 00:00:00.000000059604644775390625",
    "1959-12-31 23:59:59.999999940395355224609375", "1582-01-01 00:00:00.0000019073486328125",
    "1581-12-31 23:59:59.9999980926513671875", "1969-12-31 23:59:59.999999999068677425384521484375",
    "1970-01-01 00:00:00", "1970-01-01 00:00:00.000000000931322574615478515625",
]


def midnight(instant):
    return instant.split(" ")[0] + " 00:00:00"


# Each instant with the next, with the first, and with the midnight of its own
# day; then every pair the other way round.
PAIRS = sorted({pair for i, a in enumerate(INSTANTS)
                for pair in [(a, INSTANTS[(i + 1) % len(INSTANTS)]), (a, INSTANTS[0]), (a, midnight(a))]
                if pair[0] != pair[1]})
PAIRS += [(b, a) for a, b in PAIRS]
# The days of those pairs, each at its midnight, for the hosts whose dates are
# whole days (R's Date); the same day twice among them.
DAY_PAIRS = sorted({(midnight(a), midnight(b)) for a, b in PAIRS} - set(PAIRS))
# Ticks per microsecond of each datetime64 unit: a fraction for milliseconds.
UNITS = {"ms": (1, 1000), "us": (1, 1), "ns": (1000, 1)}

CALLS = [("YRDIF", basis) for basis in ["30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", None]] + \
        [("DATDIF", basis) for basis in ["30/360", "ACT/ACT", "ACT/360", "ACT/365"]]


def seconds(instant):
    """Seconds since 1970-01-01 00:00, exactly, of an instant 'y-mm-dd hh:mm:ss[.fraction]'."""
    day, time = instant.split(" ")
    year, month, dom = (int(part) for part in day.rsplit("-", 2))
    whole, _, fraction = time.partition(".")
    hours, minutes, second = (int(part) for part in whole.split(":"))
    days = int(np.datetime64(f"{year:04}-{month:02}-{dom:02}" if year < 10000 else f"+{year}-{month:02}-{dom:02}",
                             "D").astype(np.int64))
    return (days * SECONDS_PER_DAY + hours * 3600 + minutes * 60 + second +
            fractions.Fraction(int(fraction or "0"), 10 ** len(fraction)))


def microseconds(instant):
    """Microseconds since 1970-01-01 00:00 of an instant, or None when it is not a whole number of them."""
    us = seconds(instant) * 1000000
    return int(us) if us.denominator == 1 else None


def date_value(instant):
    s = seconds(instant)
    return reference.moment_value(s.numerator, SECONDS_PER_DAY * s.denominator, UNIX_EPOCH_DAY)


def expected():
    """fnhost's bits for each (pair, call), on the date values of the rule."""
    table = {}
    for function, basis in CALLS:
        pairs = PAIRS + DAY_PAIRS
        rows = [(date_value(a), date_value(b), basis) if basis else (date_value(a), date_value(b)) for a, b in pairs]
        for pair, result in zip(pairs, reference.fnhost_batch(function, rows)):
            table[(pair, function, basis)] = reference.bits(result)
    return table


def python_results(date1, date2, function, basis):
    evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
    values, statuses = evaluate(date1, date2, basis, status=True)
    return [None if status else value for value, status in zip(np.atleast_1d(values), np.atleast_1d(statuses))]


# The R package on two double vectors, as POSIXct in UTC or as Date: each line
# of the input two values in hexadecimal, each line of the output one call's
# results (in CALLS' order) in C's %a, NA for R's missing value. Any warning
# is an error, but for that of dates outside the usable range, which the
# instants reach.
R_PROGRAM = r"""
options(warn = 2)
arguments <- commandArgs(trailingOnly = TRUE)
kind <- arguments[[1L]]
values <- matrix(as.numeric(unlist(strsplit(readLines(file("stdin")), " ", fixed = TRUE))), nrow = 2L)
as_dates <- if (kind == "POSIXct") function(x) .POSIXct(x, tz = "UTC") else function(x) .Date(x)
date1 <- as_dates(values[1L, ])
date2 <- as_dates(values[2L, ])
for (call in arguments[-1L]) {
  basis <- sub("^[A-Z]+:", "", call)
  evaluate <- if (startsWith(call, "YRDIF:")) pelo::yrdif else pelo::datdif
  results <- withCallingHandlers(if (nzchar(basis)) evaluate(date1, date2, basis) else evaluate(date1, date2),
                                 pelo_warning_date_range = function(w) invokeRestart("muffleWarning"))
  cat(ifelse(is.na(results) & !is.nan(results), "NA", sprintf("%a", results)), "\n")
}
"""


def held_as_double(instant, unit):
    """Whether the instant's time since 1970-01-01, in units of `unit` seconds, is a double exactly."""
    value = seconds(instant) / unit
    return fractions.Fraction(float(value)) == value


def r_results(kind, rows):
    """For each call of CALLS, the R package's results on the rows of (date1, date2) as `kind`, None where NA."""
    calls = [f"{function}:{basis or ''}" for function, basis in CALLS]
    out = hosts.rscript(R_PROGRAM, [kind] + calls,
                        "".join(f"{a.hex()} {b.hex()}\n" for a, b in rows).encode()).decode()
    lines = out.splitlines()
    if len(lines) != len(CALLS) or any(len(line.split()) != len(rows) for line in lines):
        raise AssertionError(f"Rscript gave {out!r} for {len(rows)} rows of {len(CALLS)} calls")
    return [[None if text == "NA" else float.fromhex(text) for text in line.split()] for line in lines]


def ticks(instant, unit):
    """The instant in ticks of a datetime64 unit, or None when the unit cannot hold it."""
    times, per = UNITS[unit]
    if microseconds(instant) is None:
        return None
    us = microseconds(instant) * times
    if us % per or abs(us // per) >= 2**63 - 1:
        return None
    return us // per


class InstantsThroughEveryHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = expected()
        # The table reaches the missing value, and near midnight at large
        # years both a zero (an instant one double step or less after its
        # midnight) and results that are not.
        assert any(v is None for v in cls.expected.values())
        near = ("9000-07-01 00:00:00.000023", "9000-07-01 00:00:00")
        assert cls.expected[(near, "YRDIF", "ACT/ACT")] == reference.bits(0.0)
        assert cls.expected[(near[::-1], "YRDIF", "ACT/ACT")] == reference.bits(0.0)
        # 2^-30 s before 1970-01-01 lies nearer that midnight than the
        # double step before it, and its date value stays in its day.
        late, midnight = "1969-12-31 23:59:59.999999999068677425384521484375", "1970-01-01 00:00:00"
        assert float(seconds(late) / SECONDS_PER_DAY + UNIX_EPOCH_DAY) == date_value(midnight) > date_value(late)
        assert cls.expected[((late, midnight), "DATDIF", "ACT/ACT")] == reference.bits(1.0)

    def check(self, host, pairs, results, function, basis):
        self.assertEqual(len(results), len(pairs))
        for pair, result in zip(pairs, results):
            self.assertEqual(reference.bits(result), self.expected[(pair, function, basis)],
                             f"{host}: {function}({pair[0]}, {pair[1]}, {basis})")

    def test_python_in_every_unit_that_holds_the_instants(self):
        for unit in UNITS:
            pairs = [(a, b) for a, b in PAIRS if ticks(a, unit) is not None and ticks(b, unit) is not None]
            self.assertGreater(len(pairs), 10, unit)
            first = np.array([ticks(a, unit) for a, _ in pairs], dtype=np.int64).view(f"M8[{unit}]")
            second = np.array([ticks(b, unit) for _, b in pairs], dtype=np.int64).view(f"M8[{unit}]")
            for function, basis in CALLS:
                with self.subTest(unit=unit, function=function, basis=basis):
                    self.check(f"datetime64[{unit}]", pairs, python_results(first, second, function, basis), function,
                               basis)
                    if unit == "ns":
                        self.check("pandas", pairs, python_results(pd.Series(first), pd.Series(second), function,
                                                                   basis), function, basis)
                        zoned = [python_results(pd.Timestamp(a).tz_localize("Asia/Tokyo"),
                                                pd.Timestamp(b).tz_localize("Asia/Tokyo"), function, basis)[0]
                                 for a, b in zip(first, second)]
                        self.check("zoned Timestamps on their own clock", pairs, zoned, function, basis)

    def test_python_datetimes(self):
        pairs = [(a, b) for a, b in PAIRS
                 if all(int(i.split("-")[0]) <= 9999 and microseconds(i) is not None for i in (a, b))]

        def as_datetime(instant):
            return datetime.datetime(1970, 1, 1) + datetime.timedelta(microseconds=microseconds(instant))

        for function, basis in CALLS:
            results = python_results(np.array([as_datetime(a) for a, _ in pairs], dtype=object),
                                     np.array([as_datetime(b) for _, b in pairs], dtype=object), function, basis)
            self.check("datetime", pairs, results, function, basis)

    def test_sqlite_on_the_instants_its_text_holds(self):
        pairs = [(a, b) for a, b in PAIRS
                 if all(int(i.split("-")[0]) <= 9999 and microseconds(i) is not None and microseconds(i) % 1000 == 0
                        for i in (a, b))]
        self.assertGreater(len(pairs), 10)
        db = hosts.sqlite_connection()
        for function, basis in CALLS:
            call = f"{function.lower()}(?, ?{', ?' if basis else ''})"
            results = [db.execute(f"SELECT {call}", (a, b) + ((basis,) if basis else ())).fetchone()[0]
                       for a, b in pairs]
            self.check("SQLite", pairs, results, function, basis)

    def test_postgresql_timestamp_and_timestamptz(self):
        # Its timestamps hold microseconds.
        pairs = [(a, b) for a, b in PAIRS if all(microseconds(i) is not None for i in (a, b))]
        lines = ["CREATE EXTENSION IF NOT EXISTS pelo;", "SET TimeZone = 'UTC';"]
        for function, basis in CALLS:
            for a, b in pairs:
                extra = f", '{basis}'" if basis else ""
                lines.append(f"SELECT {function.lower()}(timestamp '{a}', timestamp '{b}'{extra}), "
                             f"{function.lower()}(timestamptz '{a}+00', timestamptz '{b}+00'{extra});")
        out = hosts.psql("\n".join(lines) + "\n")
        self.assertEqual(len(out), len(CALLS) * len(pairs))
        at = 0
        for function, basis in CALLS:
            rows = [line.split("|") for line in out[at:at + len(pairs)]]
            at += len(pairs)
            for column, host in enumerate(["PostgreSQL timestamp", "PostgreSQL timestamptz"]):
                self.check(host, pairs, [None if row[column] == "" else float(row[column]) for row in rows], function,
                           basis)

    @unittest.skipUnless(os.environ.get("PELO_DUCKDB_DRIVER"), "the build has no DuckDB extension")
    def test_duckdb_in_every_kind_of_timestamp_date_and_text(self):
        # Each kind as the SQL that makes it exactly from the instant's ticks
        # (None where it cannot hold the instant); TIMESTAMPTZ made in UTC and
        # read in UTC whatever the session's zone.
        def whole(instant, per_second):
            us = microseconds(instant)
            return None if us is None or (us * per_second) % 1000000 else us * per_second // 1000000

        def fraction_digits(instant):
            return len(instant.partition(".")[2])

        kinds = {
            "TIMESTAMP": lambda i: None if microseconds(i) is None else f"make_timestamp({microseconds(i)})",
            "TIMESTAMP_NS": lambda i: None if ticks(i, "ns") is None else f"make_timestamp_ns({ticks(i, 'ns')})",
            "TIMESTAMP_MS": lambda i: None if whole(i, 1000) is None else
            f"make_timestamp({whole(i, 1000) * 1000})::TIMESTAMP_MS",
            "TIMESTAMP_S": lambda i: None if whole(i, 1) is None else
            f"make_timestamp({whole(i, 1) * 1000000})::TIMESTAMP_S",
            "TIMESTAMPTZ": lambda i: None if microseconds(i) is None else
            f"make_timestamp({microseconds(i)})::TIMESTAMPTZ",
            # The host layer's reader takes 18 fraction digits.
            "VARCHAR": lambda i: None if fraction_digits(i) > 18 else duckdb_session.quote(i),
            "DATE": lambda i: None if not i.endswith(" 00:00:00") else
            f"(DATE '1970-01-01' + {microseconds(i) // (SECONDS_PER_DAY * 1000000)})",
        }
        columns = ", ".join(f"{function.lower()}(a, b{', ' + duckdb_session.quote(basis) if basis else ''})"
                            for function, basis in CALLS)
        for version, library in duckdb_session.libraries().items():
            statements, taken = ["SET TimeZone = 'UTC'"], {}
            for kind, make in kinds.items():
                pairs = [(a, b) for a, b in PAIRS + DAY_PAIRS if make(a) is not None and make(b) is not None]
                self.assertGreater(len(pairs), 10, kind)
                taken[kind] = pairs
                values = ", ".join(f"({n}, {make(a)}, {make(b)})" for n, (a, b) in enumerate(pairs))
                statements.append(f"CREATE TABLE {kind.lower()} AS SELECT * FROM (VALUES {values}) t(n, a, b)")
            statements.append("SET TimeZone = 'America/New_York'")
            statements += [f"SELECT {columns} FROM {kind.lower()} ORDER BY n" for kind in kinds]
            results = duckdb_session.rows(statements, library)[-len(kinds):]
            for (kind, pairs), rows in zip(taken.items(), results):
                for column, (function, basis) in enumerate(CALLS):
                    with self.subTest(duckdb=version, kind=kind, function=function, basis=basis):
                        self.check(f"DuckDB {version} {kind}", pairs, [row[column] for row in rows], function, basis)
            # The binary fractions next to midnight are among the texts.
            self.assertIn("9000-06-30 23:59:59.999969482421875", {i for pair in taken["VARCHAR"] for i in pair})

    @unittest.skipUnless(os.environ.get("PELO_RSCRIPT"), "the build has no R package")
    def test_r_posixct_in_utc_and_date_on_the_instants_their_doubles_hold(self):
        # A POSIXct is a double of seconds since 1970: it holds an instant
        # exactly when those seconds are a double, so whole seconds, halves and
        # quarters of them and the binary fractions above, and not a decimal
        # fraction such as a microsecond or a millisecond (R would hold the
        # nearest double instead, another moment, whose date value may be
        # another). A Date is a double of days: of the instants, it holds the
        # midnights and a noon.
        for kind, unit in [("POSIXct", 1), ("Date", SECONDS_PER_DAY)]:
            pairs = [(a, b) for a, b in PAIRS + DAY_PAIRS if held_as_double(a, unit) and held_as_double(b, unit)]
            self.assertGreater(len(pairs), 10, kind)
            results = r_results(kind, [(float(seconds(a) / unit), float(seconds(b) / unit)) for a, b in pairs])
            for (function, basis), column in zip(CALLS, results):
                with self.subTest(kind=kind, function=function, basis=basis):
                    self.check(f"R {kind}", pairs, column, function, basis)
            if kind == "POSIXct":
                # The binary fractions next to midnight are among them.
                taken = {instant for pair in pairs for instant in pair}
                self.assertTrue({"1969-12-31 23:59:59.999999999068677425384521484375",
                                 "9000-06-30 23:59:59.999969482421875",
                                 "1959-12-31 23:59:59.999999940395355224609375"} <= taken)


if __name__ == "__main__":
    unittest.main()
