"""The API: what dates, day numbers and bases it takes (one table of dtypes,
units, containers and broadcasting), what it returns, and its errors."""

import datetime as dt
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import pelo
from conftest import bits, reference

EPOCH = 3653  # 1970-01-01 as a host day number
D1, D2 = 21384.0, 21935.0  # 2018-07-19 and 2020-01-21
MISSING_DAY = np.nan


def ns(day_number):
    return np.datetime64(int((day_number - EPOCH) * 86_400_000_000_000), "ns")


class Case:
    """Arguments in some form, and the same arguments as day numbers and texts
    (None: the two-argument call) for the reference."""

    def __init__(self, name, date1, date2, basis, days1, days2, texts, returns):
        self.name, self.args = name, (date1, date2, basis)
        self.days1, self.days2, self.texts, self.returns = days1, days2, texts, returns


def cases():
    day_column = np.array([D1, D1 + 0.5, 0.0, -1.0, MISSING_DAY])
    datetimes = [np.datetime64("2018-07-19"), np.datetime64("2018-07-19T12"), np.datetime64("1960-01-01"),
                 np.datetime64("1959-12-31"), np.datetime64("NaT")]
    index = pd.Index(["a", "b", "c", "d", "e"])
    table = [
        Case("date scalars", dt.date(2018, 7, 19), dt.date(2020, 1, 21), "ACT/ACT", D1, D2, "ACT/ACT", "scalar"),
        Case("datetime with time", dt.datetime(2018, 7, 19, 18), dt.date(2020, 1, 21), "ACT/360",
             D1 + 0.75, D2, "ACT/360", "scalar"),
        Case("zoned datetime on its wall clock", dt.datetime(2018, 7, 19, 23, tzinfo=dt.timezone(dt.timedelta(hours=-5))),
             D2, None, D1 + 23 / 24, D2, None, "scalar"),
        Case("day-number floats", D1, D2, "30/360", D1, D2, "30/360", "scalar"),
        Case("ints and numpy scalars", np.int32(21384), np.float32(21935.0), b"ACT/365", D1, D2, "ACT/365", "scalar"),
        Case("0-d arrays", np.array(np.datetime64("2018-07-19")), np.array(D2), np.array("AGE"), D1, D2, "AGE",
             "scalar"),
        Case("None, NaN and NaT", None, np.datetime64("NaT"), "ACT/ACT", MISSING_DAY, MISSING_DAY, "ACT/ACT",
             "scalar"),
        Case("Timestamp and NaT", pd.Timestamp("2018-07-19 06:00", tz="Asia/Tokyo"), pd.NaT, "AGE", D1 + 0.25,
             MISSING_DAY, "AGE", "scalar"),
        Case("datetime64[D] array", np.array(datetimes, dtype="datetime64[D]"), D2, "ACT/ACT",
             np.floor(day_column), D2, "ACT/ACT", (5,)),
        Case("datetime64[h] array", np.array(datetimes, dtype="datetime64[h]"), D2, "ACT/ACT", day_column, D2,
             "ACT/ACT", (5,)),
        Case("big-endian datetime64[s]", np.array(datetimes, dtype=">M8[s]"), D2, "ACT/ACT", day_column, D2,
             "ACT/ACT", (5,)),
        Case("datetime64[6h] multiples", np.array(datetimes, dtype="datetime64[6h]"), D2, "ACT/ACT", day_column, D2,
             "ACT/ACT", (5,)),
        Case("datetime64[Y] and [M]", np.array(["2018", "1960", "NaT"], dtype="datetime64[Y]"),
             np.array(["2020-01", "1959-12", "2000-02"], dtype="datetime64[M]"), "ACT/ACT",
             [21185.0, 0.0, MISSING_DAY], [21915.0, -31.0, 14641.0], "ACT/ACT", (3,)),
        Case("datetime64[W]", np.array([2537], dtype="datetime64[W]"), D2, "30/360", [EPOCH + 2537 * 7.0], D2,
             "30/360", (1,)),
        Case("float32, uint16 and int64 day numbers", np.array([D1, 0.0], dtype=np.float32),
             np.array([21935, 0], dtype=np.uint16), np.array(["30/360", "ACT/360"]), [D1, 0.0], [D2, 0.0],
             ["30/360", "ACT/360"], (2,)),
        Case("object array of dates, datetimes, Timestamps and missing values",
             np.array([dt.date(2018, 7, 19), dt.datetime(2018, 7, 19, 12), pd.Timestamp("1960-01-01"), None,
                       float("nan"), pd.NaT], dtype=object), D2, "ACT/ACT",
             [D1, D1 + 0.5, 0.0, MISSING_DAY, MISSING_DAY, MISSING_DAY], D2, "ACT/ACT", (6,)),
        Case("list of floats with None", [D1, None, 0.5], D2, "ACT/365", [D1, MISSING_DAY, 0.5], D2, "ACT/365",
             (3,)),
        Case("list of dates", [dt.date(2018, 7, 19), dt.date(1960, 1, 1)], dt.date(2020, 1, 21), None, [D1, 0.0], D2,
             None, (2,)),
        Case("Series of datetime64[ns] keeps its index",
             pd.Series(np.array(datetimes, dtype="datetime64[ns]"), index=index), pd.Series(D2, index=index), "AGE",
             day_column, D2, "AGE", "series"),
        Case("Series of zoned times on their wall clock",
             pd.Series(pd.DatetimeIndex(np.array(datetimes, dtype="datetime64[ns]")).tz_localize("Europe/Paris"),
                       index=index), D2, "ACT/ACT", day_column, D2, "ACT/ACT", "series"),
        Case("Series of nullable floats", pd.Series([D1, None, 0.0, -1.0, D1 + 0.5], dtype="Float64", index=index),
             D2, "ACT/ACT", [D1, MISSING_DAY, 0.0, -1.0, D1 + 0.5], D2, "ACT/ACT", "series"),
        Case("Series of bases with a categorical dtype and a missing one",
             D1, D2, pd.Series(pd.Categorical(["ACT/ACT", None, "AGE", "30/360", "ACT/ACT"]), index=index),
             D1, D2, ["ACT/ACT", "", "AGE", "30/360", "ACT/ACT"], "series"),
        Case("DatetimeIndex gives an array", pd.DatetimeIndex(np.array(datetimes, dtype="datetime64[ns]")), D2,
             "30/360", day_column, D2, "30/360", (5,)),
        Case("Index of floats gives an array", pd.Index(day_column), D2, "30/360", day_column, D2, "30/360", (5,)),
        Case("column against row against bases", np.array([[D1], [0.0], [D2]]), np.array([D2, D1, -400.5, 7e6]),
             np.array(["ACT/ACT", "ACT/360", "AGE", "30/360"]), [[D1], [0.0], [D2]], [D2, D1, -400.5, 7e6],
             ["ACT/ACT", "ACT/360", "AGE", "30/360"], (3, 4)),
        Case("bases per row as objects, None among them", [D1, D1, D1], D2, np.array(["act/360", None, b"AGE"],
                                                                                    dtype=object),
             D1, D2, ["act/360", "", "AGE"], (3,)),
        Case("reversed and strided views", np.arange(20.0)[::-3] * 1000, np.arange(70.0).reshape(7, 10)[:, 3] * 97,
             "ACT/ACT", np.arange(20.0)[::-3] * 1000, np.arange(70.0).reshape(7, 10)[:, 3] * 97, "ACT/ACT", (7,)),
        Case("empty arrays", np.array([], dtype="datetime64[D]"), D2, "ACT/ACT", np.empty(0), D2, "ACT/ACT", (0,)),
        Case("empty arrays of dates and bases", np.empty((2, 0)), D2, np.array([], dtype=str), np.empty((2, 0)), D2,
             np.array([], dtype=object), (2, 0)),
        Case("out of range: missing, no exception", np.array(["30000-01-01", "1500-01-01"], dtype="datetime64[D]"),
             np.array([2**62, 40000], dtype="datetime64[W]").astype("datetime64[W]"), "ACT/ACT",
             [EPOCH + 10227 * 365.0 + 2480, -167996.0], [np.inf, np.inf], "ACT/ACT", (2,)),
    ]
    return table


@pytest.mark.parametrize("case", cases(), ids=lambda case: case.name)
@pytest.mark.parametrize("function", ["YRDIF", "DATDIF"])
def test_arguments_in_every_form(case, function):
    date1, date2, basis = case.args
    texts = case.texts
    if function == "DATDIF" and texts is None:
        basis = texts = "ACT/ACT"
    expected_bits, expected_statuses = reference(function, case.days1, case.days2, texts)
    evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
    results, statuses = evaluate(date1, date2, basis, status=True)
    if case.returns == "scalar":
        assert isinstance(results, np.float64) and isinstance(statuses, np.int32)
    elif case.returns == "series":
        series = next(a for a in case.args if isinstance(a, pd.Series))
        assert isinstance(results, pd.Series) and isinstance(statuses, pd.Series)
        assert results.index.equals(series.index) and statuses.index.equals(series.index)
        assert results.dtype == np.float64 and statuses.dtype == np.int32
        results, statuses = results.to_numpy(), statuses.to_numpy()
    else:
        assert type(results) is np.ndarray and results.shape == case.returns and results.dtype == np.float64
        assert type(statuses) is np.ndarray and statuses.shape == case.returns and statuses.dtype == np.int32
        assert results.flags.c_contiguous
    assert np.array_equal(bits(results), expected_bits)
    assert np.array_equal(statuses, expected_statuses)
    # Without status=True, the results alone, the same bits.
    assert np.array_equal(bits(np.asarray(evaluate(date1, date2, basis))), expected_bits)


def test_missing_results_are_the_hosts_bits():
    results = pelo.datdif(np.array([np.nan, 0.0, 5.0]), np.array([1.0, np.inf, 10.0]), ["ACT/ACT", "ACT/ACT", "AGE"])
    assert np.isnan(results).all()
    assert (bits(results) == pelo.MISSING_VALUE_BITS).all()
    assert bits(pelo.MISSING) == pelo.MISSING_VALUE_BITS
    series = pelo.yrdif(pd.Series([np.nan]), 0.0)
    assert bits(series.to_numpy()[0]) == pelo.MISSING_VALUE_BITS
    assert bits(pelo.yrdif(None, 0.0)) == pelo.MISSING_VALUE_BITS


def test_out_receives_the_results():
    out = np.full((2, 3), 7.0)
    dates = np.array([[0.0], [400.0]])
    got = pelo.yrdif(dates, [366.0, np.nan, 1e7], "ACT/ACT", out=out)
    assert got is out
    assert np.array_equal(bits(out), bits(pelo.yrdif(dates, [366.0, np.nan, 1e7], "ACT/ACT")))
    series = pelo.datdif(pd.Series([0.0, 1.0], index=[4, 5]), 30.0, "30/360", out=np.empty(2))
    assert series.index.tolist() == [4, 5] and series.tolist() == [30.0, 29.0]


def test_day_numbers_and_datetime64_convert_both_ways():
    instants = np.array(["1960-01-01T00", "1959-12-31T18", "2020-02-29T06", "NaT"], dtype="datetime64[h]")
    numbers = pelo.day_numbers(instants)
    assert bits(numbers[:3]).tolist() == bits(np.array([0.0, -0.25, 21974.25])).tolist()
    assert bits(numbers[3]) == pelo.MISSING_VALUE_BITS
    assert np.array_equal(pelo.to_datetime64(numbers, "h"), instants, equal_nan=True)
    assert pelo.to_datetime64(21974.999, "D") == np.datetime64("2020-02-29")
    assert np.isnat(pelo.to_datetime64(np.array([np.nan, np.inf, 1e300]))).all()
    series = pelo.day_numbers(pd.Series(pd.to_datetime(["2020-02-29"]), index=[7]))
    assert series.index.tolist() == [7] and series.iloc[0] == 21974.0
    assert pelo.day_numbers(dt.date(1960, 1, 2)) == 1.0


ERRORS = [
    ("text as a date", lambda: pelo.yrdif("2020-01-01", 0.0), TypeError, "date1"),
    ("bools as dates", lambda: pelo.yrdif(0.0, np.array([True])), TypeError, "date2"),
    ("timedelta64", lambda: pelo.datdif(np.timedelta64(3, "D"), 0.0, "ACT"), TypeError, "date1"),
    ("complex numbers", lambda: pelo.yrdif(np.array([1j]), 0.0), TypeError, "date1"),
    ("objects that are not dates", lambda: pelo.yrdif([dt.date(2020, 1, 1), "x"], 0.0), TypeError, "date1"),
    ("dates mixed with day numbers", lambda: pelo.yrdif([dt.date(2020, 1, 1), 5.0], 0.0), TypeError, "date1"),
    # A zoned and a naive date, as pandas refuses to subtract them.
    ("a zoned and a naive Timestamp", lambda: pelo.yrdif(pd.Timestamp("2020-01-01", tz="UTC"),
                                                          pd.Timestamp("2021-01-01")), TypeError, "date2"),
    ("a zoned Series and naive datetime64", lambda: pelo.datdif(
        pd.Series(pd.date_range("2020-01-01", periods=2, tz="Europe/Paris")), np.datetime64("2021-01-01"), "ACT"),
     TypeError, "date1"),
    ("zoned and naive datetimes in one array", lambda: pelo.yrdif(
        [dt.datetime(2020, 1, 1, tzinfo=dt.timezone.utc), dt.datetime(2020, 1, 1)], 0.0), TypeError, "date1"),
    ("periods", lambda: pelo.yrdif(pd.Series(pd.period_range("2020-01", periods=2, freq="M")), 0.0), TypeError,
     "date1"),
    ("a number as basis", lambda: pelo.yrdif(0.0, 1.0, 360), TypeError, "basis"),
    ("a number among the bases", lambda: pelo.yrdif(0.0, 1.0, ["ACT", 1]), TypeError, "basis"),
    ("DATDIF without a basis", lambda: pelo.datdif(0.0, 1.0, None), TypeError, "basis"),
    ("shapes that do not broadcast", lambda: pelo.yrdif(np.zeros(3), np.zeros(4)), ValueError, "broadcast"),
    ("Series with different indexes", lambda: pelo.yrdif(pd.Series([0.0], index=[1]), pd.Series([0.0], index=[2])),
     ValueError, "indexes"),
    ("no threads", lambda: pelo.yrdif(0.0, 1.0, threads=0), ValueError, "threads"),
    ("threads as text", lambda: pelo.yrdif(0.0, 1.0, threads="2"), TypeError, "threads"),
    ("an unknown unit", lambda: pelo.to_datetime64(0.0, "Y"), ValueError, "unit"),
    ("out of another shape", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.empty(4)), ValueError, "out"),
    ("out of another dtype", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.empty(3, np.float32)), TypeError, "out"),
    ("out not contiguous", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.empty(6)[::2]), ValueError, "out"),
]


@pytest.mark.parametrize("call, error, names", [e[1:] for e in ERRORS], ids=[e[0] for e in ERRORS])
def test_bad_arguments_are_named(call, error, names):
    with pytest.raises(error, match=names):
        call()


def _import_in(package_parent):
    return subprocess.run([sys.executable, "-c", "import pelo"], capture_output=True, text=True, cwd=package_parent,
                          env={**os.environ, "PYTHONPATH": str(package_parent)})


def test_missing_or_wrong_module_files_stop_the_import(tmp_path):
    copy = tmp_path / "pelo"
    shutil.copytree(os.path.dirname(pelo.__file__), copy)
    (copy / "modules" / "pelocrim.so").unlink()
    failed = _import_in(tmp_path)
    assert failed.returncode != 0
    assert "ImportError" in failed.stderr and f"{copy}/modules/pelocrim.so" in failed.stderr

    shutil.copy(copy / "modules" / "pelomane.so", copy / "modules" / "pelocrim.so")
    failed = _import_in(tmp_path)
    assert "ImportError" in failed.stderr and "provides YRDIF" in failed.stderr and "not DATDIF" in failed.stderr


def test_the_package_binds_its_own_module_files():
    own = os.path.join(os.path.dirname(pelo.__file__), "modules")
    assert pelo.module_files() == {"YRDIF": os.path.join(own, "pelomane.so"),
                                   "DATDIF": os.path.join(own, "pelocrim.so")}


def test_version_is_the_projects():
    source = os.environ.get("PELO_SOURCE_DIR")
    if not source:
        pytest.skip("PELO_SOURCE_DIR not set")
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as lists:
        assert f"VERSION {pelo.__version__}\n" in lists.read()
