"""The API: what dates, day numbers and bases it takes (one table of dtypes,
units, containers and broadcasting), what it returns, and its errors."""

import datetime as dt
import io
import os
import pydoc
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


def test_any_nan_date_gives_the_missing_value_read_in_place_or_converted():
    # Float64 day numbers side by side are read in place when no statuses are
    # asked for, their NaNs as they are; with statuses they are converted (each
    # NaN made the missing value). The results are the same bits either way.
    nans = np.array([0xFFFFD10000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,
                     0xFFF4000000000ABC, 0x7FF7FFFFFFFFFFFF], dtype=np.uint64).view(np.float64)
    others = np.array([0.0, -0.0, 21564.5, -138061.0, 6589335.75, np.inf, 1e300])
    first = np.concatenate([np.repeat(nans, others.size), np.tile(others, nans.size), np.repeat(nans, nans.size)])
    second = np.concatenate([np.tile(others, nans.size), np.repeat(nans, others.size), np.tile(nans, nans.size)])
    for function, basis in [(pelo.yrdif, None), (pelo.yrdif, "ACT/360"), (pelo.yrdif, "ACT/ACT"),
                            (pelo.yrdif, "30/360"), (pelo.datdif, "ACT/ACT"), (pelo.datdif, "30/360")]:
        in_place = function(first, second, basis)
        converted, _ = function(first, second, basis, status=True)
        strided = function(np.repeat(first, 2)[::2], np.repeat(second, 2)[::2], basis)
        assert (bits(in_place) == pelo.MISSING_VALUE_BITS).all()
        assert np.array_equal(bits(in_place), bits(converted)) and np.array_equal(bits(in_place), bits(strided))


def test_through_modules_gives_the_same_bits_and_statuses():
    # The column evaluation (the default) against each element through the
    # module: random dates and times of day over the usable range and beyond,
    # near-equal pairs both ways, NaNs, every basis text per element.
    rng = np.random.default_rng(33)
    first = rng.uniform(-140_000.0, 6_600_000.0, 20_000)
    first[::7] = np.floor(first[::7])
    second = first + rng.integers(-3000, 3000, first.size)
    second[::5] = np.nextafter(first[::5], np.where(np.arange(first.size)[::5] % 2 == 0, np.inf, -np.inf))
    first[::97] = np.nan
    texts = np.array(["30/360", "ACT/ACT", "act/360", "ACT/365", "AGE", "Actual", "bogus", "", " 360 "])
    bases = texts[rng.integers(0, texts.size, first.size)]
    for function, basis in [(pelo.yrdif, bases), (pelo.datdif, bases), (pelo.yrdif, None), (pelo.yrdif, "ACT/365")]:
        column, column_status = function(first, second, basis, status=True)
        modules, modules_status = function(first, second, basis, status=True, through_modules=True)
        assert (bits(column) == bits(modules)).all()
        assert (column_status == modules_status).all()


def test_fixed_width_text_arrays_give_what_their_texts_give():
    # numpy's S and U arrays are factorised by hashing their elements' bytes;
    # each element must give what the same text gives alone.
    texts = ["30/360", "ACT/ACT", "act/360 ", "", "AGE", "ACT/ACT", "Äct/360", "ACT/365", "AGE", "360"]
    unicode = np.array(texts).reshape(2, 5)
    dates = np.array([[0.0, 400.5, -100.0, 5000.0, 14669.0], [22116.0, -138061.0, 1.0, 2.0, 3.0]])
    expected = np.array([[pelo.yrdif(d, 730.0, t) for d, t in zip(row, text_row)]
                         for row, text_row in zip(dates, unicode.tolist())])
    assert (bits(pelo.yrdif(dates, 730.0, unicode)) == bits(expected)).all()
    ascii_texts = np.array([t for t in texts if t.isascii()], dtype="S")
    got = pelo.datdif(0.0, 400.0, ascii_texts)
    assert (bits(got) == bits(np.array([pelo.datdif(0.0, 400.0, t.decode()) for t in ascii_texts.tolist()]))).all()
    assert pelo.yrdif(np.zeros(0), 1.0, np.array([], dtype="U3")).shape == (0,)


def test_int64_and_float32_day_numbers_are_their_float64_values():
    # Converted in the loop a block at a time rather than copied whole first:
    # the bits of the same numbers as float64, NaN missing, masks kept.
    whole = np.array([0, 400, -138061, 6589335, 6589336, -(2**62), 2**53 + 1, 14669], dtype=np.int64)
    small = np.array([0.5, 400.25, -138061.0, 6589335.5, np.nan, -1.0, 1e30, 14669.75], dtype=np.float32)
    for values in (whole, small, whole[::-2], small.reshape(2, 4).T):
        for function, basis in ((pelo.yrdif, "ACT/ACT"), (pelo.datdif, "30/360"), (pelo.yrdif, None)):
            expected = function(values.astype(np.float64), 22116.0, basis)
            assert (bits(function(values, 22116.0, basis)) == bits(expected)).all()
            assert (bits(function(22116.0, values, basis)) == bits(function(22116.0, values.astype(np.float64), basis))).all()
    masked = np.ma.masked_array(whole, mask=[False, True] * 4)
    got = pelo.yrdif(masked, 22116.0, "ACT/360")
    assert (got.mask == masked.mask).all()
    assert (bits(got.filled(0.0)) == bits(pelo.yrdif(np.ma.masked_array(whole.astype(np.float64), mask=masked.mask),
                                                      22116.0, "ACT/360").filled(0.0))).all()
    assert (bits(pelo.day_numbers(small)) == bits(pelo.day_numbers(small.astype(np.float64)))).all()


def test_out_receives_the_results():
    out = np.full((2, 3), 7.0)
    dates = np.array([[0.0], [400.0]])
    got = pelo.yrdif(dates, [366.0, np.nan, 1e7], "ACT/ACT", out=out)
    assert got is out
    assert np.array_equal(bits(out), bits(pelo.yrdif(dates, [366.0, np.nan, 1e7], "ACT/ACT")))
    series = pelo.datdif(pd.Series([0.0, 1.0], index=[4, 5]), 30.0, "30/360", out=np.empty(2))
    assert series.index.tolist() == [4, 5] and series.tolist() == [30.0, 29.0]


def test_out_of_any_layout_gets_exactly_its_elements():
    """Strided, reversed, Fortran-ordered, 0-d and self-overlapping outs, and
    outs that are also arguments: each element holds what a call without out
    gives, the memory between the elements is untouched, and out comes back."""
    first = np.linspace(-1000.0, 30000.0, 20)
    second = np.linspace(25000.0, 500.0, 20)
    expected = bits(pelo.yrdif(first, second, "ACT/ACT"))

    buffer = np.full(60, -7.5)
    for out in (buffer[::3], buffer[::-2][:20], np.empty((20, 3))[:, 1]):
        before = buffer.copy()
        assert pelo.yrdif(first, second, "ACT/ACT", out=out) is out
        assert np.array_equal(bits(out), expected)
        if np.shares_memory(out, buffer):
            untouched = np.ones(60, dtype=bool)
            untouched[np.arange(60)[::3] if out.strides[0] > 0 else np.arange(59, 19, -2)] = False
            assert np.array_equal(buffer[untouched], before[untouched])
    fortran = np.asfortranarray(np.empty((4, 5)))
    assert pelo.yrdif(first.reshape(4, 5), second.reshape(4, 5), "ACT/ACT", out=fortran) is fortran
    assert np.array_equal(bits(fortran).ravel(), expected)

    scalar_out = np.empty(())
    assert pelo.datdif(0.0, 400.0, "30/360", out=scalar_out) is scalar_out
    assert bits(scalar_out) == bits(pelo.datdif(0.0, 400.0, "30/360"))

    # An out that is also an argument, read backwards while written forwards.
    dates = first.copy()
    assert pelo.yrdif(dates, dates[::-1], "ACT/ACT", out=dates) is dates
    assert np.array_equal(bits(dates), bits(pelo.yrdif(first, first[::-1], "ACT/ACT")))

    # Elements that share memory are written one after another (the last wins).
    same = np.lib.stride_tricks.as_strided(np.zeros(1), shape=(3,), strides=(0,))
    assert pelo.datdif([0.0, 10.0, 20.0], 30.0, "30/360", out=same) is same and same[0] in (30.0, 20.0, 10.0)


def test_masked_elements_are_missing_and_never_evaluated():
    """What sits under the mask would give a result of its own; the masked
    elements hold the missing value and status instead, and the others what
    the same call without masks gives."""
    dates = np.array([0.0, 366.0, 21000.0, 731.0])
    under = np.ma.masked_array(dates, mask=[False, True, False, True])
    texts = np.ma.masked_array(np.array(["ACT/ACT", "30/360", "AGE", "ACT/360"]), mask=[True, False, False, False])
    results, statuses = pelo.yrdif(under, 15000.0, texts, status=True)
    mask = np.array([True, True, False, True])
    assert np.array_equal(np.ma.getmaskarray(results), mask) and np.array_equal(np.ma.getmaskarray(statuses), mask)
    plain_bits, plain_statuses = reference("YRDIF", dates, 15000.0, ["ACT/ACT", "30/360", "AGE", "ACT/360"])
    assert (plain_bits[mask] != pelo.MISSING_VALUE_BITS).all()  # the values under the mask have results
    assert (bits(results.data)[mask] == pelo.MISSING_VALUE_BITS).all()
    assert (statuses.data[mask] == pelo.STATUS_INVALID_ARGUMENT).all()
    assert np.array_equal(bits(results.data)[~mask], plain_bits[~mask])
    assert np.array_equal(statuses.data[~mask], plain_statuses[~mask])

    # Into a plain out, the masked elements are the missing value.
    out = np.empty(4)
    assert pelo.yrdif(under, 15000.0, texts, out=out) is out
    assert np.array_equal(bits(out), bits(results.data))
    # Datetimes, objects and day numbers in whole numbers, masked alike.
    for masked in (np.ma.masked_array(np.array(["2000-01-01", "2001-01-01"], dtype="datetime64[s]"), mask=[0, 1]),
                   np.ma.masked_array(np.array([dt.date(2000, 1, 1), "not a date"], dtype=object), mask=[0, 1]),
                   np.ma.masked_array(np.array([14610, 2**62], dtype=np.int64), mask=[0, 1])):
        got = pelo.datdif(masked, D2, "ACT/ACT")
        assert got.mask.tolist() == [False, True] and got[0] == D2 - 14610
        assert bits(got.data[1]) == pelo.MISSING_VALUE_BITS
    assert bits(pelo.day_numbers(np.ma.masked_array([1.0, 2.0], mask=[0, 1])).data[1]) == pelo.MISSING_VALUE_BITS


def _form(value):
    """What a result is, values aside: its type, and its shape, mask, index
    and name where it has them."""
    form = [type(value).__name__]
    if isinstance(value, (np.ndarray, pd.Series)):
        form.append(value.shape)
    if isinstance(value, np.ndarray):
        form.append(np.ma.getmaskarray(value).tolist() if isinstance(value, np.ma.MaskedArray) else None)
    if isinstance(value, pd.Series):
        form += [value.index.tolist(), value.name]
    return form


_MASKED = np.ma.masked_array([0.0, 400.0, 800.0], mask=[False, True, False])
_MASKED_ROW = np.ma.masked_array([100.0, 200.0, 300.0], mask=[True, False, False])
_NAMED = pd.Series([0.0, 400.0], index=[7, 8], name="start")


def _values(result):
    """The values of a result, as the array they are held in."""
    return result.to_numpy() if isinstance(result, pd.Series) else np.ma.getdata(result)


def _out_case(out_factory, *arguments):
    """pelo.yrdif and numpy's subtract, each into its own out of one kind:
    (pelo's result, numpy's, and for each whether it is its out and whether
    its values are out's memory)."""
    ours_out, theirs_out = out_factory(), out_factory()
    ours = pelo.yrdif(*arguments, out=ours_out)
    theirs = np.subtract(*arguments[:2], out=theirs_out)
    return ((ours, ours is ours_out, np.shares_memory(_values(ours), np.ma.getdata(ours_out))),
            (theirs, theirs is theirs_out, np.shares_memory(_values(theirs), np.ma.getdata(theirs_out))))


# The same containers given to pelo and to numpy's or pandas' own element-wise
# subtraction: the two results must be of one form.
PEERS = [
    ("masked array and a number", lambda: (pelo.yrdif(_MASKED, 900.0), np.subtract(_MASKED, 900.0))),
    ("masked column against masked row", lambda: (pelo.yrdif(_MASKED[:, None], _MASKED_ROW),
                                                  np.subtract(_MASKED[:, None], _MASKED_ROW))),
    ("masked array with nothing masked", lambda: (pelo.yrdif(np.ma.masked_array([1.0, 2.0]), 900.0),
                                                  np.ma.masked_array([1.0, 2.0]) - 900.0)),
    ("masked 0-d array", lambda: (pelo.yrdif(np.ma.masked_array(5.0, mask=True), 900.0),
                                  np.ma.masked_array(5.0, mask=True) - 900.0)),
    ("unmasked 0-d masked array", lambda: (pelo.yrdif(np.ma.masked_array(5.0), 900.0),
                                           np.ma.masked_array(5.0) - 900.0)),
    ("the masked constant", lambda: (pelo.yrdif(np.ma.masked, 900.0), np.ma.masked - 900.0)),
    ("masked bases against a masked array of numbers", lambda: (
        pelo.yrdif(0.0, 900.0, np.ma.masked_array(["ACT/ACT", "AGE", "30/360"], mask=[False, True, False])),
        np.subtract(0.0, np.ma.masked_array([1.0, 2.0, 3.0], mask=[False, True, False])))),
    ("strided out", lambda: _out_case(lambda: np.empty(6)[::2], np.arange(3.0), 900.0)),
    ("0-d out", lambda: _out_case(lambda: np.empty(()), 5.0, 900.0)),
    ("plain out, masked argument", lambda: _out_case(lambda: np.empty(3), _MASKED, 900.0)),
    ("masked out, masked argument", lambda: _out_case(lambda: np.ma.masked_array(np.empty(3)), _MASKED, 900.0)),
    ("Series and a number", lambda: (pelo.yrdif(_NAMED, 900.0), _NAMED - 900.0)),
    ("Series of one name", lambda: (pelo.yrdif(_NAMED, _NAMED.rename("start")), _NAMED - _NAMED.rename("start"))),
    ("Series of two names", lambda: (pelo.yrdif(_NAMED, _NAMED.rename("end")), _NAMED - _NAMED.rename("end"))),
    ("Series and an Index of its name", lambda: (pelo.yrdif(_NAMED, pd.Index([1.0, 2.0], name="start")),
                                                 _NAMED - pd.Index([1.0, 2.0], name="start"))),
    ("Series and an Index of another name", lambda: (pelo.yrdif(_NAMED, pd.Index([1.0, 2.0], name="end")),
                                                     _NAMED - pd.Index([1.0, 2.0], name="end"))),
    ("Series and bases of its name", lambda: (
        pelo.yrdif(_NAMED, 900.0, pd.Series(["AGE", "30/360"], index=[7, 8], name="start")),
        _NAMED - pd.Series([1.0, 2.0], index=[7, 8], name="start"))),
    ("Series into an out", lambda: _out_case(lambda: np.empty(2), _NAMED, 900.0)),
    ("Series into a strided out", lambda: _out_case(lambda: np.empty(4)[::2], _NAMED, 900.0)),
    ("Index into an out", lambda: _out_case(lambda: np.empty(2), pd.Index([0.0, 400.0], name="start"), 900.0)),
]


@pytest.mark.parametrize("case", [p[1] for p in PEERS], ids=[p[0] for p in PEERS])
def test_results_take_the_form_numpy_and_pandas_give(case):
    ours, theirs = case()
    if isinstance(ours, tuple):  # an out case: returned out, or a result over it, as numpy returns it
        (ours, *ours_over_out), (theirs, *theirs_over_out) = ours, theirs
        assert ours_over_out == theirs_over_out
    assert _form(ours) == _form(theirs)


# Each kind of argument into an out, and where a masked out must be masked
# afterwards (None: nowhere).
INTO_OUT = [
    ("arrays broadcast", ([[0.0], [400.0]], [366.0, np.nan, 1e7]), lambda: np.full((2, 3), 7.0), None),
    ("scalars into a 0-d out", (5.0, 900.0), lambda: np.empty(()), None),
    ("an Index", (pd.Index([0.0, 400.0], name="start"), 900.0), lambda: np.empty(2), None),
    ("a masked array into a plain out", (_MASKED, 900.0), lambda: np.empty(3), None),
    ("a masked array into a masked out", (_MASKED, 900.0), lambda: np.ma.masked_array(np.empty(3), mask=True),
     [False, True, False]),
    ("plain arrays into a masked out", (np.arange(3.0), 900.0), lambda: np.ma.masked_array(np.empty(3), mask=True),
     [False, False, False]),
    ("a Series", (_NAMED, 900.0), lambda: np.empty(2), None),
    ("a Series into a masked out", (_NAMED, 900.0), lambda: np.ma.masked_array(np.empty(2), mask=True),
     [False, False]),
    ("a Series beside a masked array into a masked out",
     (_NAMED, np.ma.masked_array([1.0, 2.0], mask=[True, False])),
     lambda: np.ma.masked_array(np.empty(2), mask=[False, True]), [True, False]),
]


@pytest.mark.parametrize("arguments, make_out, masked", [case[1:] for case in INTO_OUT],
                         ids=[case[0] for case in INTO_OUT])
def test_out_holds_what_a_call_without_it_gives(arguments, make_out, masked):
    """out holds the results of the same call without it, a masked out masked
    where an argument is; what comes back is out itself, or for a Series
    argument a Series of the Series' index and name over out's memory; the
    statuses are those of the call without out, apart from it."""
    expected, expected_statuses = pelo.yrdif(*arguments, "ACT/ACT", status=True)
    out = make_out()
    got, statuses = pelo.yrdif(*arguments, "ACT/ACT", status=True, out=out)
    assert np.array_equal(bits(np.ma.getdata(out)), bits(_values(expected)))
    if masked is not None:
        assert np.ma.getmaskarray(out).tolist() == masked
    if isinstance(expected, pd.Series):
        assert _form(got) == _form(expected) and np.shares_memory(got.to_numpy(), np.ma.getdata(out))
    else:
        assert got is out
    assert _form(statuses) == _form(expected_statuses)
    assert np.array_equal(_values(statuses), _values(expected_statuses))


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
    assert pelo.day_numbers(np.datetime64("1970-01-01")) == EPOCH
    for unit in ("D", "h", "m", "s", "ms", "us", "ns"):
        expected = np.datetime64("2020-02-29T18:00:00.000000000").astype(f"datetime64[{unit}]")
        got = pelo.to_datetime64(21974.75, unit)
        assert got == expected and got.dtype == np.dtype(f"datetime64[{unit}]")


ERRORS = [
    ("text that is not a date", lambda: pelo.yrdif("2020-01-32", 0.0), ValueError,
     "^date1: '2020-01-32' is not a date of the calendar: January 2020 has 31 days$"),
    ("texts mixed with dates", lambda: pelo.yrdif([dt.date(2020, 1, 1), "2020-01-02"], 0.0), TypeError,
     "^date1: mixes date texts with dates$"),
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
    # The host layer's rule and words of argument counts.
    ("DATDIF without a basis", lambda: pelo.datdif(0.0, 1.0, None), TypeError,
     "^basis: DATDIF takes 3 arguments, not 2$"),
    ("DATDIF with the basis left out, as Python says", lambda: pelo.datdif(0.0, 1.0), TypeError,
     r"^datdif\(\) missing 1 required positional argument: 'basis'$"),
    ("shapes that do not broadcast", lambda: pelo.yrdif(np.zeros(3), np.zeros(4)), ValueError, "broadcast"),
    ("Series of duplicate labels beside a third", lambda: pelo.yrdif(
        pd.Series([0.0], index=[1]), pd.Series([0.0, 1.0], index=[2, 2]), pd.Series(["AGE"], index=[3])),
     ValueError, "^date1, date2 and basis: Series whose indexes cannot be aligned"),
    ("no threads", lambda: pelo.yrdif(0.0, 1.0, threads=0), ValueError, "threads"),
    ("threads below -1", lambda: pelo.yrdif(0.0, 1.0, threads=-2), ValueError, "threads"),
    ("more threads than any host runs", lambda: pelo.yrdif(0.0, 1.0, threads=pelo.MAX_THREADS + 1), ValueError,
     "threads: a whole number from 1 to 256"),
    ("threads as text", lambda: pelo.yrdif(0.0, 1.0, threads="2"), TypeError, "threads"),
    ("an unknown unit", lambda: pelo.to_datetime64(0.0, "Y"), ValueError, "unit"),
    ("ragged day numbers", lambda: pelo.to_datetime64([[0.0], [1.0, 2.0]]), TypeError, "day_numbers"),
    ("out of another shape", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.empty(4)), ValueError, "out"),
    ("out of another dtype", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.empty(3, np.float32)), TypeError, "out"),
    ("out as a list", lambda: pelo.yrdif(np.zeros(3), 1.0, out=[0.0] * 3), TypeError, "out"),
    ("a read-only out", lambda: pelo.yrdif(np.zeros(3), 1.0, out=np.broadcast_to(np.empty(1), (3,))), ValueError,
     "out: is read-only"),
    ("a set of bases", lambda: pelo.yrdif(0.0, 1.0, {"ACT/360"}), TypeError, "basis"),
    ("a list among the bases", lambda: pelo.yrdif([0.0, 1.0], 1.0, np.array(["ACT", ["AGE"]], dtype=object)),
     TypeError, "basis"),
    ("a lone surrogate in a basis", lambda: pelo.yrdif(0.0, 1.0, "ACT/\ud800"), ValueError, "basis"),
    ("a lone surrogate among the bases", lambda: pelo.datdif(0.0, 1.0, ["ACT", "30/\udfff"]), ValueError, "basis"),
    ("a whole number no double holds", lambda: pelo.yrdif(10**400, 1.0), ValueError, "date1"),
    ("such a number among day numbers", lambda: pelo.yrdif(0.0, [1.0, 10**400]), ValueError, "date2"),
    ("a time zone that gives no offset", lambda: pelo.yrdif(dt.datetime(2020, 1, 1, tzinfo=_BrokenZone()), 0.0),
     ValueError, "date1"),
    ("status as a number", lambda: pelo.yrdif(0.0, 1.0, status=1), TypeError, "status"),
]


class _BrokenZone(dt.tzinfo):
    def utcoffset(self, moment):
        raise RuntimeError("no such zone")


@pytest.mark.parametrize("call, error, names", [e[1:] for e in ERRORS], ids=[e[0] for e in ERRORS])
def test_bad_arguments_are_named(call, error, names):
    with pytest.raises(error, match=names):
        call()


# Date texts as people have them, each beside the same dates as datetime64:
# read by the host layer's one reader (fnhost's and R's), to the same bits.
_TEXTS = ["2019-01-15", " 2020-02-29 18:00", "\t2019-01-15T06:00:00.5", "20000-12-26", "2019-01-15 13:45:30+01:00"]
_TEXT_DATES = np.array(["2019-01-15", "2020-02-29T18:00", "2019-01-15T06:00:00.5", "20000-12-26",
                        "2019-01-15T13:45:30"], dtype="datetime64[ms]")
DATE_TEXTS = [
    ("a str", lambda: _TEXTS[1], lambda: _TEXT_DATES[1]),
    ("bytes", lambda: _TEXTS[0].encode(), lambda: _TEXT_DATES[0]),
    ("a list of str", lambda: _TEXTS, lambda: _TEXT_DATES),
    ("a numpy array of str", lambda: np.array(_TEXTS).reshape(1, 5), lambda: _TEXT_DATES.reshape(1, 5)),
    ("a numpy array of bytes", lambda: np.array(_TEXTS, dtype=bytes), lambda: _TEXT_DATES),
    ("an object array with missing texts", lambda: np.array([_TEXTS[0], None, np.nan, "", pd.NA], dtype=object),
     lambda: np.array([_TEXT_DATES[0]] + ["NaT"] * 4, dtype="datetime64[ms]")),
    ("a column as read_csv reads it", lambda: pd.read_csv(io.StringIO("d\n2019-01-15\n\n2020-02-29 18:00\nNA\n"),
                                                          skip_blank_lines=False)["d"],
     lambda: pd.Series(np.array(["2019-01-15", "NaT", "2020-02-29T18:00", "NaT"], dtype="datetime64[ms]"), name="d")),
    ("a column of pandas' string dtype", lambda: pd.Series(["2019-01-15", None], dtype="string", index=[4, 9]),
     lambda: pd.Series(np.array(["2019-01-15", "NaT"], dtype="datetime64[D]"), index=[4, 9])),
    ("an Index of texts", lambda: pd.Index(["2019-01-15"]), lambda: pd.Index(np.array(["2019-01-15"], "M8[D]"))),
    ("a masked array of texts", lambda: np.ma.masked_array(["2019-01-15", "x"], mask=[False, True]),
     lambda: np.ma.masked_array(np.array(["2019-01-15", "NaT"], "M8[D]"), mask=[False, True])),
]


@pytest.mark.parametrize("texts, dates", [c[1:] for c in DATE_TEXTS], ids=[c[0] for c in DATE_TEXTS])
def test_date_texts_are_read_by_the_hosts_reader(texts, dates):
    for function, basis in (("YRDIF", None), ("DATDIF", "ACT/ACT"), ("YRDIF", "30/360")):
        call = pelo.yrdif if function == "YRDIF" else pelo.datdif
        got, status = call(texts(), "2021-03-01", basis, status=True)
        expected, expected_status = call(dates(), np.datetime64("2021-03-01"), basis, status=True)
        assert _form(got) == _form(expected)
        assert np.array_equal(bits(np.ma.getdata(_values(got))), bits(np.ma.getdata(_values(expected))))
        assert np.array_equal(_values(status), _values(expected_status))
    assert np.array_equal(bits(np.ma.getdata(_values(pelo.day_numbers(texts())))),
                          bits(np.ma.getdata(_values(pelo.day_numbers(dates())))))


TEXT_FAULTS = [
    ("a text", lambda: pelo.datdif(0.0, "2019-02-29", "ACT"),
     "date2: '2019-02-29' is not a date of the calendar: February 2019 has 28 days"),
    ("the first bad element of a list", lambda: pelo.yrdif(["2019-01-15", "garbage", "x"], 0.0),
     "date1: at position 1, 'garbage' is not a date: write yyyy-mm-dd, or yyyy-mm-dd hh:mm[:ss[.fraction]] for a "
     "moment (a 'T' for the space allowed)"),
    ("an element of a table", lambda: pelo.yrdif(np.array([["2019-01-15", "2019-01-15 24:00"]]), 0.0),
     "date1: at (0, 1), '2019-01-15 24:00' is not a moment: the hour 24 is not 0 to 23"),
    ("a column's element by its position", lambda: pelo.yrdif(pd.Series(["2019-01-15", "09999-01-01"], index=[5, 3]),
                                                              0.0),
     "date1: at position 1, '09999-01-01' is not a date: a year of five digits, from 10000 on, has no leading zero"),
    ("a day number as text", lambda: pelo.yrdif(np.array(["21564"], dtype=object), 0.0),
     "date1: at position 0, '21564' is not a date: write yyyy-mm-dd"),
    ("bytes", lambda: pelo.yrdif(b"2019-13-01", 0.0), "date1: b'2019-13-01' is not a date of the calendar: the month 13"),
    ("a byte next to the digits", lambda: pelo.yrdif(["2019-01-1:"], 0.0),
     "date1: at position 0, '2019-01-1:' is not a date: write yyyy-mm-dd"),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in TEXT_FAULTS], ids=[c[0] for c in TEXT_FAULTS])
def test_an_unreadable_text_names_the_argument_and_the_element(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value).startswith(message)


# Series of different indexes, as pandas' binary operations align them.
_LEFT = pd.Series([0.0, 400.0, 800.0], index=["a", "b", "c"], name="s")
_RIGHT = pd.Series([366.0, 731.0, 90.0], index=["c", "a", "e"], name="s")
_BASES = pd.Series(["ACT/360", "30/360", "AGE"], index=["b", "a", "e"])


def test_series_align_as_pandas_binary_operations_align_them():
    got = pelo.datdif(_LEFT, _RIGHT, "ACT/ACT")
    expected = _RIGHT - _LEFT
    assert got.index.equals(expected.index) and got.name == expected.name
    assert np.array_equal(got.to_numpy(), expected.to_numpy(), equal_nan=True)
    assert bits(got.to_numpy()[np.isnan(got.to_numpy())]).tolist() == [pelo.MISSING_VALUE_BITS] * 2
    # Three Series: the union of the three indexes, missing where any has no row.
    got, status = pelo.yrdif(_LEFT, _RIGHT, _BASES, status=True)
    union = _LEFT.index.union(_RIGHT.index).union(_BASES.index)
    assert got.index.equals(union)
    expected = [pelo.yrdif(_LEFT[k], _RIGHT[k], _BASES[k]) if k in _LEFT and k in _RIGHT and k in _BASES else None
                for k in union]
    assert [None if np.isnan(v) else v for v in got] == expected
    assert status.index.equals(union) and (status[got.isna()] == pelo.STATUS_INVALID_ARGUMENT).all()
    # Series of one index are left as they are, in their order.
    same = pelo.datdif(_LEFT, _LEFT[::-1].sort_index(), "ACT/ACT")
    assert same.index.tolist() == ["a", "b", "c"] and same.tolist() == [0.0, 0.0, 0.0]


def test_help_shows_a_readable_signature():
    for function in (pelo.yrdif, pelo.datdif):
        first = [line for line in pydoc.render_doc(function, renderer=pydoc.plaintext).splitlines() if line][1]
        assert "Union[" not in first and len(first) < 240, first
        assert first.startswith(f"{function.__name__}(date1: 'Dates', date2: 'Dates', basis: "), first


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
