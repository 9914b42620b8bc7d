"""One table of instants through every host: the Python package (each
datetime64 unit that holds an instant exactly, pandas Timestamps, Python
datetimes), SQLite (the instants its text holds: to the millisecond, years up
to 9999) and PostgreSQL (timestamp, and timestamptz in UTC) give the bits of
fnhost on the date values that the one rule for moments makes of the
instants (the greatest double not after the moment, worked out with exact
fractions here), the sign of zero included.

The instants are ordinary ones, the last microsecond of a day, and those within
one double step of midnight at large years, where one step is 40 or 80
microseconds: rounded to the nearest double, they would land on the next day or
on the day's own midnight.

Runs under scripts/with-postgres. Environment: PSQL, PELO_FNHOST,
PELO_SQLITE_EXTENSION, and PYTHONPATH holding the built package."""

import datetime
import os
import sqlite3
import subprocess
import unittest

import numpy as np
import pandas as pd

import pelo
import reference

MICROSECONDS_PER_DAY = 86400 * 1000000
UNIX_EPOCH_DAY = 3653  # 1970-01-01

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
]


def midnight(instant):
    return instant.split(" ")[0] + " 00:00:00"


# Each instant with the next, with the first, and with the midnight of its own
# day; then every pair the other way round.
PAIRS = sorted({pair for i, a in enumerate(INSTANTS)
                for pair in [(a, INSTANTS[(i + 1) % len(INSTANTS)]), (a, INSTANTS[0]), (a, midnight(a))]
                if pair[0] != pair[1]})
PAIRS += [(b, a) for a, b in PAIRS]
# Ticks per microsecond of each datetime64 unit: a fraction for milliseconds.
UNITS = {"ms": (1, 1000), "us": (1, 1), "ns": (1000, 1)}

CALLS = [("YRDIF", basis) for basis in ["30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", None]] + \
        [("DATDIF", basis) for basis in ["30/360", "ACT/ACT", "ACT/360", "ACT/365"]]


def microseconds(instant):
    """Microseconds since 1970-01-01 00:00 of an instant 'y-mm-dd hh:mm:ss[.ffffff]'."""
    day, time = instant.split(" ")
    year, month, dom = (int(part) for part in day.rsplit("-", 2))
    whole, _, fraction = time.partition(".")
    hours, minutes, seconds = (int(part) for part in whole.split(":"))
    days = int(np.datetime64(f"{year:04}-{month:02}-{dom:02}" if year < 10000 else f"+{year}-{month:02}-{dom:02}",
                             "D").astype(np.int64))
    return ((days * 86400 + hours * 3600 + minutes * 60 + seconds) * 1000000 + int((fraction + "000000")[:6]))


def date_value(instant):
    return reference.moment_value(microseconds(instant), MICROSECONDS_PER_DAY, UNIX_EPOCH_DAY)


def expected():
    """fnhost's bits for each (pair, call), on the date values of the rule."""
    table = {}
    for function, basis in CALLS:
        rows = [(date_value(a), date_value(b), basis) if basis else (date_value(a), date_value(b)) for a, b in PAIRS]
        for pair, result in zip(PAIRS, reference.fnhost_batch(function, rows)):
            table[(pair, function, basis)] = reference.bits(result)
    return table


def python_results(date1, date2, function, basis):
    evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
    values, statuses = evaluate(date1, date2, basis, status=True)
    return [None if status else value for value, status in zip(np.atleast_1d(values), np.atleast_1d(statuses))]


def ticks(instant, unit):
    """The instant in ticks of a datetime64 unit, or None when the unit cannot hold it."""
    times, per = UNITS[unit]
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
        pairs = [(a, b) for a, b in PAIRS if all(int(i.split("-")[0]) <= 9999 for i in (a, b))]

        def as_datetime(instant):
            return datetime.datetime(1970, 1, 1) + datetime.timedelta(microseconds=microseconds(instant))

        for function, basis in CALLS:
            results = python_results(np.array([as_datetime(a) for a, _ in pairs], dtype=object),
                                     np.array([as_datetime(b) for _, b in pairs], dtype=object), function, basis)
            self.check("datetime", pairs, results, function, basis)

    def test_sqlite_on_the_instants_its_text_holds(self):
        pairs = [(a, b) for a, b in PAIRS
                 if all(int(i.split("-")[0]) <= 9999 and microseconds(i) % 1000 == 0 for i in (a, b))]
        self.assertGreater(len(pairs), 10)
        db = sqlite3.connect(":memory:")
        db.enable_load_extension(True)
        db.load_extension(os.environ["PELO_SQLITE_EXTENSION"])
        for function, basis in CALLS:
            call = f"{function.lower()}(?, ?{', ?' if basis else ''})"
            results = [db.execute(f"SELECT {call}", (a, b) + ((basis,) if basis else ())).fetchone()[0]
                       for a, b in pairs]
            self.check("SQLite", pairs, results, function, basis)

    def test_postgresql_timestamp_and_timestamptz(self):
        psql = os.environ["PSQL"]
        lines = ["CREATE EXTENSION IF NOT EXISTS pelo;", "SET TimeZone = 'UTC';"]
        for function, basis in CALLS:
            for a, b in PAIRS:
                extra = f", '{basis}'" if basis else ""
                lines.append(f"SELECT {function.lower()}(timestamp '{a}', timestamp '{b}'{extra}), "
                             f"{function.lower()}(timestamptz '{a}+00', timestamptz '{b}+00'{extra});")
        out = subprocess.run([psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertEqual(len(out), len(CALLS) * len(PAIRS))
        at = 0
        for function, basis in CALLS:
            rows = [line.split("|") for line in out[at:at + len(PAIRS)]]
            at += len(PAIRS)
            for column, host in enumerate(["PostgreSQL timestamp", "PostgreSQL timestamptz"]):
                self.check(host, PAIRS, [None if row[column] == "" else float(row[column]) for row in rows], function,
                           basis)


if __name__ == "__main__":
    unittest.main()
