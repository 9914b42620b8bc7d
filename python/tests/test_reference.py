"""Bit equality with the reference host on a seeded sample: every result and
status of yrdif and datdif is that of one call of the module's entry point,
over every basis text form, reversed pairs, leap days, the ends of the usable
range and failing arguments."""

import numpy as np
import pandas as pd
import pytest

import pelo
from conftest import bits, reference

DATE_MIN, DATE_LIMIT = -138061.0, 6589336.0  # the usable day numbers: DATE_MIN <= day < DATE_LIMIT
EPOCH = 3653  # 1970-01-01

# Every form of basis text: each keyword rule, case, blanks, bytes, and texts
# that name no basis.
TEXTS = ["30/360", "30/360   ", "30", "360", "ACT/ACT", "act/act", "Act/Act", "ACTUAL", "Actual", "actual/actual",
         "ACT/360", "act/360", "ACT / 360", "ACT/365", "act/365", "ACT365", "365", "AGE", "age", "  Age  ", "ACT",
         "ACT/366", "360/ACT", "AGE/360", "30/ACT", "", "   ", "bogus", "\tACT/ACT", "act/act\x00", "ÄCT/360",
         "A" * 300, "ACT/" + "x" * 260 + "360"]


def day(text):
    return float(np.datetime64(text, "D").astype(np.int64) + EPOCH)


def sample_dates(random, count):
    """Day numbers: uniform over the range, clustered near leap days, at the
    range ends, with fractions, and failing values."""
    uniform = random.uniform(DATE_MIN - 50, DATE_LIMIT + 50, count)
    leap_days = np.array([day(f"{year}-{md}") for year in (1600, 1700, 1900, 1996, 2000, 2001, 2004, 2100, 2400)
                          for md in ("02-27", "02-28", "02-29" if year % 4 == 0 and (year % 100 or year % 400 == 0)
                                     else "02-28", "03-01", "12-31", "01-01")])
    ends = np.array([DATE_MIN, DATE_MIN - 1, DATE_MIN + 0.5, DATE_MIN - 1e-9, DATE_LIMIT, DATE_LIMIT - 1,
                     DATE_LIMIT - 1e-9, np.nextafter(DATE_LIMIT, 0), 0.0, -0.0, -1.0, -0.5])
    failing = np.array([np.nan, -np.nan, pelo.MISSING, np.inf, -np.inf, 1e300, -1e300])
    special = np.concatenate([leap_days + random.choice([0.0, 0.25, 0.999], leap_days.size), ends, failing])
    picks = random.integers(0, 4, count)
    return np.where(picks == 0, random.choice(special, count), uniform)


@pytest.fixture(scope="module")
def rows():
    random = np.random.default_rng(20261214)
    count = 6000
    first = sample_dates(random, count)
    second = np.where(random.integers(0, 3, count) == 0, first + random.integers(-800, 800, count),
                      sample_dates(random, count))
    # Every pair once more, reversed.
    date1 = np.concatenate([first, second])
    date2 = np.concatenate([second, first])
    texts = np.array(TEXTS, dtype=object)[random.integers(0, len(TEXTS), date1.size)]
    return date1, date2, texts


@pytest.mark.parametrize("function, with_basis", [("YRDIF", True), ("YRDIF", False), ("DATDIF", True)])
def test_every_row_has_the_reference_bits(rows, function, with_basis):
    date1, date2, texts = rows
    basis = texts if with_basis else None
    expected_bits, expected_statuses = reference(function, date1, date2, basis)
    evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
    results, statuses = evaluate(date1, date2, basis, status=True, threads=3)
    assert results.dtype == np.float64 and statuses.dtype == np.int32
    mismatched = np.flatnonzero((bits(results) != expected_bits) | (statuses != expected_statuses))
    assert mismatched.size == 0, [(date1[i], date2[i], basis if basis is None else basis[i], results[i],
                                   statuses[i]) for i in mismatched[:5]]
    # The sample reaches both outcomes and the missing value keeps its bits.
    assert (statuses == 0).any() and (statuses == pelo.STATUS_INVALID_ARGUMENT).any()
    assert (bits(results[statuses != 0]) == pelo.MISSING_VALUE_BITS).all()


def test_datetime_columns_give_the_bits_of_their_days(rows):
    """datetime64[ns] with times of day, in a DataFrame, against the day numbers
    of the same instants. The times are whole 1024ths of a day, which day
    numbers hold exactly."""
    date1, date2, texts = rows
    usable = (date1 >= day("1678-01-01")) & (date1 < day("2262-01-01"))
    random = np.random.default_rng(7)
    whole = np.floor(date1[usable])
    parts = random.integers(0, 1024, whole.size)
    nanoseconds = (whole - EPOCH).astype(np.int64) * 86_400_000_000_000 + parts * (86_400_000_000_000 // 1024)
    frame = pd.DataFrame({"start": nanoseconds.view("datetime64[ns]"), "end": date2[usable],
                          "basis": pd.Categorical(texts[usable])},
                         index=pd.RangeIndex(10, 10 + whole.size) * 3)
    expected_bits, expected_statuses = reference("YRDIF", whole + parts / 1024, date2[usable], texts[usable])
    results, statuses = pelo.yrdif(frame["start"], frame["end"], frame["basis"], status=True)
    assert results.index.equals(frame.index) and statuses.index.equals(frame.index)
    assert (bits(results.to_numpy()) == expected_bits).all()
    assert (statuses.to_numpy() == expected_statuses).all()
