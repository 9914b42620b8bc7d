"""The reference results for the SQL hosts' tests: fnhost batch over the built
modules, and a seeded sample of calls.

A sample row is (date1, date2, basis) with the dates as host day numbers; the
SQL tests turn them into each engine's own date values and compare what the
engine's functions return with what fnhost returns for the same day numbers."""

import datetime
import fractions
import math
import os
import random
import struct
import subprocess

# The host's day 0.
EPOCH = datetime.date(1960, 1, 1)
FIRST_DAY = (datetime.date(1582, 1, 1) - EPOCH).days
# Every basis the modules read, in several spellings, and texts that name none.
BASES = ["30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", "act/360", "Actual", "actual/365  ", " 30/360",
         "ACT", "360", "", "XYZ", "365/ACT"]


def day_of(date):
    """The host day number of a datetime.date."""
    return (date - EPOCH).days


def date_of(day):
    return EPOCH + datetime.timedelta(days=day)


def moment_value(ticks, ticks_per_day, epoch_day=0):
    """The host's date value of the moment `ticks` of `ticks_per_day` after the
    start of the host's day `epoch_day`, as every host makes it: the greatest
    double not after the moment, worked out here with exact fractions."""
    exact = fractions.Fraction(ticks, ticks_per_day) + epoch_day
    value = float(exact)  # the nearest double
    return math.nextafter(value, -math.inf) if fractions.Fraction(value) > exact else value


def bits(value):
    """A double's bit pattern, so that results compare exactly (-0.0 too)."""
    return None if value is None else struct.pack("<d", value)


def sample(last_day, count=400, seed=13):
    """Rows (day1, day2, basis): random days and times of day between the first
    day the modules take and `last_day`, the pairs reversed as often as not;
    leap days and month ends; the range ends and the days just outside."""
    rng = random.Random(seed)
    special = [day_of(datetime.date(*ymd)) for ymd in [
        (2000, 2, 29), (2000, 2, 28), (2000, 3, 1), (2024, 2, 29), (1900, 2, 28), (1900, 3, 1), (2100, 2, 28),
        (2021, 3, 31), (2021, 2, 28), (2019, 1, 15), (2020, 7, 20), (1960, 1, 1)]]
    ends = [FIRST_DAY, FIRST_DAY - 1, last_day]
    rows = []
    for i in range(count):
        pick = rng.random()
        if pick < 0.2:
            day1, day2 = rng.choice(special), rng.choice(special)
        elif pick < 0.3:
            day1, day2 = rng.choice(ends), rng.randint(FIRST_DAY, last_day)
        else:
            day1 = rng.randint(FIRST_DAY, last_day)
            day2 = min(last_day, max(FIRST_DAY, day1 + rng.randint(-4000, 4000)))
        if rng.random() < 0.3:
            # A time of day, to the second: the fraction of the day number.
            day1 += rng.randint(0, 86399) / 86400
        if rng.random() < 0.5:
            day1, day2 = day2, day1
        rows.append((day1, day2, BASES[i % len(BASES)]))
    return rows


def fnhost_batch(function, rows):
    """fnhost batch FUNCTION over rows of day numbers (and a basis, or None for
    YRDIF's two-argument form); the results, None where missing."""
    fnhost = os.environ["PELO_FNHOST"]
    lines = []
    for row in rows:
        fields = [repr(float(row[0])), repr(float(row[1]))] + ([row[2]] if len(row) > 2 and row[2] is not None else [])
        lines.append(",".join(fields))
    out = subprocess.run([fnhost, "batch", function], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    if len(out) != len(rows):
        raise AssertionError(f"fnhost batch gave {len(out)} lines for {len(rows)} rows")
    results = []
    for line in out:
        value, status = line.rsplit(",", 2)[-2:]
        results.append(None if value == "." else float(value))
        if (value == ".") != (status == "120836"):
            raise AssertionError(f"fnhost batch: unexpected line {line!r}")
    return results


def references(rows):
    """For each row the three results: YRDIF with the basis, YRDIF with two
    arguments, DATDIF with the basis."""
    yrdif3 = fnhost_batch("YRDIF", rows)
    yrdif2 = fnhost_batch("YRDIF", [(r[0], r[1]) for r in rows])
    datdif = fnhost_batch("DATDIF", rows)
    return list(zip(yrdif3, yrdif2, datdif))
