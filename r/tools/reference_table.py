"""Writes the table of reference results the R package's tests compare with:
the rows the SQL hosts are checked on (tests/sql/reference.py's seeded
sample), the telling pairs of dates of the guide's tables under every basis
text form, and failing values, each evaluated by one call of the module's
entry point through the reference host (pelo_reference_rows), as YRDIF with
the basis, YRDIF with two arguments and DATDIF.

    reference_table.py SOURCE_DIR REFERENCE_ROWS PELOMANE PELOCRIM OUTPUT

Every value is written as the 16 hex digits of its bits, the basis as the hex
digits of its bytes, so that the table holds each value exactly."""

import datetime
import math
import struct
import subprocess
import sys

source_dir, reference_rows, pelomane, pelocrim, output = sys.argv[1:]
sys.path.insert(0, f"{source_dir}/tests/sql")
import reference  # noqa: E402  (the SQL hosts' sample and basis texts)

DATE_MIN, DATE_LIMIT = -138061, 6589336

# Basis texts: every keyword rule, case, blanks, non-ASCII bytes, long texts
# and texts that name no basis (R's strings hold no NUL byte, so none has one).
TEXTS = sorted(set(reference.BASES) | {
    "30/360   ", "30", "ACT/ACT", "act/act", "Act/Act", "ACTUAL", "actual/actual", "ACT / 360", "ACT365", "365",
    "age", "  Age  ", "ACT/366", "360/ACT", "AGE/360", "30/ACT", "   ", "bogus", "\tACT/ACT", "ÄCT/360",
    "A" * 300, "ACT/" + "x" * 260 + "360"})

# The pairs of dates of the guide's YRDIF and DATDIF tables.
PAIRS = [("2019-01-15", "2020-07-20"), ("2021-02-28", "2021-03-31"), ("2020-01-31", "2020-02-29"),
         ("2000-02-29", "2001-02-28"), ("2000-02-28", "2001-02-28"), ("2000-02-29", "2004-02-28"),
         ("2000-02-29", "2004-02-29"), ("2000-02-29", "2004-03-01"), ("1990-06-15", "2020-06-14"),
         ("1990-06-15", "2020-06-15"), ("1999-12-01", "2000-06-01"), ("2001-03-01", "2004-02-29"),
         ("2020-05-05", "2020-05-05"), ("2000-03-01", "2000-06-01"), ("1582-01-01", "2199-12-31")]


def day(text):
    return float(reference.day_of(datetime.date.fromisoformat(text)))


rows = [(float(a), float(b), basis) for a, b, basis in reference.sample(DATE_LIMIT - 1)]
for index, (first, second) in enumerate(PAIRS):
    for basis in ["30/360", "ACT/360", "ACT/365", "ACT/ACT", "AGE", TEXTS[index % len(TEXTS)]]:
        rows.append((day(first), day(second), basis))
        rows.append((day(second), day(first), basis))
# Two values of one day in either order (the sign of a zero), the range ends
# and the values just outside, -0.0, and values that are no dates.
failing = [math.nan, math.inf, -math.inf, 1e300, -1e300, DATE_MIN - 1.0, DATE_LIMIT * 1.0, DATE_MIN - 1e-9]
specials = [(21564.75, 21564.25), (21564.25, 21564.75), (DATE_MIN, DATE_LIMIT - 1.0), (DATE_LIMIT - 1e-9, 0.0),
            (-0.0, 0.0), (0.0, -0.0), (-0.5, 0.0)] + [(value, 21564.0) for value in failing] + \
    [(21564.0, value) for value in failing]
for index, (first, second) in enumerate(specials):
    for basis in ("ACT/ACT", "30/360", TEXTS[index % len(TEXTS)]):
        rows.append((first, second, basis))
for index, text in enumerate(TEXTS):
    rows.append((day("2019-01-15"), day("2020-07-20") + index, text))


def bits(value):
    return struct.pack(">d", value).hex()


def evaluate(module, with_basis):
    lines = "".join(f"{bits(a)} {bits(b)} {'x' + basis.encode().hex() if with_basis else '-'}\n"
                    for a, b, basis in rows)
    out = subprocess.run([reference_rows, module], input=lines, capture_output=True, text=True,
                         check=True).stdout.split()
    if len(out) != 2 * len(rows):
        raise SystemExit(f"reference_table.py: {len(out) // 2} results for {len(rows)} rows")
    return list(zip(out[0::2], out[1::2]))


yrdif = evaluate(pelomane, True)
yrdif2 = evaluate(pelomane, False)
datdif = evaluate(pelocrim, True)
with open(output, "w", encoding="ascii", newline="\n") as table:
    table.write("date1,date2,basis,yrdif,yrdif_status,yrdif2,yrdif2_status,datdif,datdif_status\n")
    for (a, b, basis), y, y2, d in zip(rows, yrdif, yrdif2, datdif):
        table.write(",".join([bits(a), bits(b), basis.encode().hex(), *y, *y2, *d]) + "\n")
