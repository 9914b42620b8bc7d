"""yrdif, datdif and the day-number helpers."""

import operator
import os

import numpy as np

from . import _convert, _pelo

MISSING_VALUE_BITS = int(_pelo.MISSING_VALUE_BITS)
STATUS_INVALID_ARGUMENT = int(_pelo.STATUS_INVALID_ARGUMENT)
MISSING = _convert.MISSING

# 1970-01-01, the datetime64 epoch, as a host day number.
_EPOCH_DAY = 3653


def _default_threads():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def _threads(threads):
    if threads is None:
        return _default_threads()
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError("threads: expected a whole number, not a bool")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads: expected a whole number, not {type(threads).__name__}") from None
    if count < 1:
        raise ValueError(f"threads: must be at least 1, not {count}")
    return min(count, 2**16)


def _common_index(indexes):
    """The index of the Series arguments, which must all have the same one."""
    present = [index for index in indexes if index is not None]
    if not present:
        return None
    first = present[0]
    for other in present[1:]:
        if not first.equals(other):
            raise ValueError("the Series arguments have different indexes: align them first (e.g. Series.align)")
    return first


def _out(out, shape):
    if out is None:
        return None
    if not isinstance(out, np.ndarray) or out.dtype != np.float64 or not out.dtype.isnative:
        raise TypeError("out: expected a numpy array of float64")
    if out.shape != shape:
        raise ValueError(f"out: has shape {out.shape}, the result has shape {shape}")
    if not (out.flags.c_contiguous and out.flags.writeable):
        raise ValueError("out: expected a writeable, C-contiguous array")
    return out


def _evaluate(function, date1, date2, basis, status, threads, out):
    count = _threads(threads)
    first = _convert.dates(date1, "date1")
    second = _convert.dates(date2, "date2")
    if {first.zone, second.zone} == {_convert.AWARE, _convert.NAIVE}:
        raise TypeError("date1 and date2: one has a time zone and the other has none; pandas refuses to subtract "
                        "such dates, and so does this (localize the naive one, or drop the zone of the other)")
    texts = _convert.bases(basis)
    try:
        shape = np.broadcast_shapes(first.values.shape, second.values.shape, texts.codes.shape)
    except ValueError:
        raise ValueError(
            "date1, date2 and basis do not broadcast together: shapes "
            f"{first.values.shape}, {second.values.shape} and {texts.codes.shape}") from None
    index = _common_index([first.index, second.index, texts.index])
    if index is not None and shape != (len(index),):
        raise ValueError(f"a Series argument broadcasts to shape {shape}: a Series result must have its length")

    results, statuses = _pelo.evaluate(
        function,
        np.broadcast_to(first.values, shape), first.unit,
        np.broadcast_to(second.values, shape), second.unit,
        np.broadcast_to(texts.codes, shape), texts.texts,
        count, bool(status), _out(out, shape))

    if index is not None:
        import pandas as pd
        results = pd.Series(results, index=index, copy=False)
        if status:
            statuses = pd.Series(statuses, index=index, copy=False)
    elif shape == ():
        results = results[()]
        if status:
            statuses = statuses[()]
    return (results, statuses) if status else results


def yrdif(date1, date2, basis=None, *, status=False, threads=None, out=None):
    """The difference from date1 to date2 in years, by the YRDIF module.

    Parameters
    ----------
    date1, date2 : date-like or array-like
        ``datetime.date``, ``datetime.datetime``, numpy ``datetime64`` of any
        unit (a time of day is the fraction of the day number), pandas
        ``Timestamp``, ``Series``, ``Index`` or ``DatetimeIndex``, or host day
        numbers as floats (0 is 1960-01-01). ``None``, ``NaN`` and ``NaT`` are
        missing. A zoned time counts on its own wall clock.
    basis : str or array-like of str, optional
        '30/360', 'ACT/360', 'ACT/365', 'ACT/ACT' or 'AGE', in any of the texts
        the module reads (case and spacing as it allows), one or one per element.
        Without it YRDIF is called with two arguments: the age basis. A missing
        text in an array of texts is blank, which names no basis.
    status : bool, default False
        Also return the module's status per element (0, or
        ``STATUS_INVALID_ARGUMENT`` where the result is missing).
    threads : int, optional
        At most this many threads share the elements (default: the processors
        this process may use). The results are the same for every count.
    out : ndarray, optional
        A writeable, C-contiguous float64 array of the result's shape to hold
        the results (as numpy's ``out=``), saving the allocation of a new one.

    Returns
    -------
    float or ndarray or Series
        float64, broadcast over the three arguments: a scalar for scalars, a
        Series with the index of the Series arguments, else an array. A missing
        result (a missing or unusable date, a text that names no basis) is a NaN
        whose bits are exactly the host's missing value, ``MISSING_VALUE_BITS``.
        With ``status=True``, a pair (results, statuses), the statuses int32.

    Raises
    ------
    TypeError
        An argument that is not dates, day numbers or text.
    ValueError
        Arguments that do not broadcast together, Series with different indexes.

    Examples
    --------
    >>> import datetime, pelo
    >>> float(pelo.yrdif(datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360"))
    1.5333333333333334
    """
    return _evaluate("YRDIF", date1, date2, basis, status, threads, out)


def datdif(date1, date2, basis, *, status=False, threads=None, out=None):
    """The difference from date1 to date2 in days, by the DATDIF module.

    Parameters
    ----------
    date1, date2 : date-like or array-like
        As for :func:`yrdif`.
    basis : str or array-like of str
        '30/360' or an actual count ('ACT/ACT', 'ACT/360', 'ACT/365'), one or
        one per element.
    status : bool, default False
        Also return the statuses, as for :func:`yrdif`.
    threads : int, optional
        As for :func:`yrdif`.
    out : ndarray, optional
        As for :func:`yrdif`.

    Returns
    -------
    float or ndarray or Series
        As for :func:`yrdif`: a whole number of days, or the missing value.

    Examples
    --------
    >>> import numpy as np, pelo
    >>> pelo.datdif(np.datetime64("2019-01-15"), np.datetime64("2020-07-20"), ["30/360", "ACT/ACT"])
    array([545., 552.])
    """
    if basis is None:
        raise TypeError("basis: DATDIF needs a basis (e.g. '30/360' or 'ACT/ACT')")
    return _evaluate("DATDIF", date1, date2, basis, status, threads, out)


def day_numbers(dates):
    """Host day numbers (0 is 1960-01-01) of dates, as yrdif and datdif see them.

    A time of day becomes the fraction of the day; the whole part is always the
    date's own day. Missing dates give the missing value.

    Parameters
    ----------
    dates : date-like or array-like
        Anything yrdif and datdif take as a date.

    Returns
    -------
    float or ndarray or Series
        float64 day numbers, shaped as the input.

    Examples
    --------
    >>> import numpy as np, pelo
    >>> pelo.day_numbers(np.array(["1960-01-01", "2020-02-29T18:00"], dtype="datetime64[m]"))
    array([    0.  , 21974.75])
    """
    converted = _convert.dates(dates, "dates")
    values = converted.values
    if converted.unit == _convert.DAY_NUMBER:
        result = np.where(np.isnan(values), MISSING, values).astype(np.float64)
    else:
        flat = np.ascontiguousarray(values).ravel()
        result = _pelo.day_numbers(flat, converted.unit).reshape(values.shape)
    if converted.index is not None:
        import pandas as pd
        return pd.Series(result, index=converted.index, copy=False)
    return result[()] if result.shape == () else result


_TICKS_PER_DAY = {"D": 1, "h": 24, "m": 1440, "s": 86400, "ms": 86400 * 10**3, "us": 86400 * 10**6,
                  "ns": 86400 * 10**9}


def to_datetime64(day_numbers, unit="D"):
    """datetime64 values of host day numbers.

    Parameters
    ----------
    day_numbers : float or array-like of float
        Host day numbers (0 is 1960-01-01).
    unit : {'D', 'h', 'm', 's', 'ms', 'us', 'ns'}, default 'D'
        The unit of the result. With 'D' each day number gives its day (the
        floor, as the modules read it); finer units keep the fraction, cut
        down to whole ticks.

    Returns
    -------
    numpy.datetime64 or ndarray of datetime64
        NaT for NaN, infinities and numbers the unit cannot hold.

    Examples
    --------
    >>> import pelo
    >>> pelo.to_datetime64([0.0, 21974.75], "h")
    array(['1960-01-01T00', '2020-02-29T18'], dtype='datetime64[h]')
    """
    if unit not in _TICKS_PER_DAY:
        raise ValueError(f"unit: one of {', '.join(_TICKS_PER_DAY)}, not {unit!r}")
    if isinstance(day_numbers, (str, bytes)):
        raise TypeError("day_numbers: text is not a day number")
    values = np.asarray(day_numbers)
    if values.dtype.kind not in "fiu":
        raise TypeError(f"day_numbers: expected floats, not {values.dtype}")
    values = values.astype(np.float64)
    per_day = _TICKS_PER_DAY[unit]
    whole = np.floor(values)
    # Whole days from the epoch whose ticks fit an int64, with a day to spare.
    limit = np.iinfo(np.int64).max // per_day - 2
    with np.errstate(invalid="ignore"):
        usable = np.isfinite(values) & (np.abs(whole - _EPOCH_DAY) <= limit)
        days = np.where(usable, whole - _EPOCH_DAY, 0).astype(np.int64)
        fraction = np.where(usable, values - whole, 0.0)
    ticks = days * per_day + np.minimum(np.floor(fraction * per_day), per_day - 1).astype(np.int64)
    ticks = np.where(usable, ticks, np.iinfo(np.int64).min)
    result = ticks.view(f"datetime64[{unit}]")
    return result[()] if result.shape == () else result


def module_files():
    """The module file each function was bound from, by function name."""
    return {name: info[0] for name, info in _pelo.module_info().items()}
