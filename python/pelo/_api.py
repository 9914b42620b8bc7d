"""yrdif, datdif and the day-number helpers. What type checkers see of them,
results typed by the arguments, is declared beside this in _api.pyi."""

# The annotations stay the names written here, so that help() shows
# "date1: 'Dates'" rather than the union it stands for.
from __future__ import annotations

import operator
import os
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, cast

import numpy as np
import numpy.typing as npt

from . import _convert, _pelo
from ._types import Bases, Dates, DayNumbers, FloatArray, Units

MISSING_VALUE_BITS = int(_pelo.MISSING_VALUE_BITS)
STATUS_INVALID_ARGUMENT = int(_pelo.STATUS_INVALID_ARGUMENT)
MISSING = _convert.MISSING
# The most threads one evaluation runs on, in this package as in fnhost batch --jobs.
MAX_THREADS = int(_pelo.MAX_THREADS)


# 1970-01-01, the datetime64 epoch, as a host day number.
_EPOCH_DAY = int(_pelo.DATETIME64_EPOCH_DAY)


def _default_threads() -> int:
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return min(max(1, cores), MAX_THREADS)


def _threads(threads: object) -> int:
    """The number of threads: None and -1 mean every core this process may use."""
    if threads is None:
        return _default_threads()
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError("threads: expected a whole number, not a bool")
    try:
        count = operator.index(cast(Any, threads))
    except TypeError:
        raise TypeError(f"threads: expected a whole number, not {type(threads).__name__}") from None
    if count == -1:
        return _default_threads()
    if not 1 <= count <= MAX_THREADS:
        raise ValueError(f"threads: a whole number from 1 to {MAX_THREADS}, or -1 for every core, not {count}")
    return count


def _flag(value: object, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: expected True or False, not {type(value).__name__}")
    return bool(value)


def _check_argument_count(function: str, basis: object) -> None:
    """The host layer's rule of argument counts: a call without a basis has two
    arguments, which DATDIF does not take. A call of too few arguments is a
    TypeError, as Python raises for a missing argument, in the host layer's words."""
    fault = _pelo.argument_count_fault(function, 2 if basis is None else 3)
    if fault is not None:
        raise TypeError(f"basis: {fault}")


def _names(names: Sequence[str]) -> str:
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def _aligned(arguments: Sequence[object]) -> Sequence[object]:
    """The arguments with their Series aligned as pandas aligns the operands of
    its binary operations (``s1 - s2``): on the union of their indexes (an
    outer join), an element missing where a Series has no row of its label.
    Series of one index, and the other arguments, stay as they are."""
    pd = _convert._pandas()
    if pd is None:
        return arguments
    positions = [i for i, a in enumerate(arguments) if isinstance(a, pd.Series)]
    if len(positions) < 2:
        return arguments
    series = [cast(Any, arguments[i]) for i in positions]
    if all(series[0].index.equals(other.index) for other in series[1:]):
        return arguments
    aligned = list(series)
    try:
        for k in range(1, len(aligned)):
            aligned[0], aligned[k] = aligned[0].align(aligned[k], join="outer")
        # The ones aligned before the last join take its index too, which
        # labels that are not unique cannot.
        for k in range(1, len(aligned) - 1):
            if not aligned[k].index.is_unique:
                raise ValueError(f"{_ARGUMENT_NAMES[positions[k]]} has labels that are not unique, beside two other "
                                 "Series")
            aligned[k] = aligned[k].reindex(aligned[0].index)
    except ValueError as error:
        names = _names([_ARGUMENT_NAMES[i] for i in positions])
        raise ValueError(f"{names}: Series whose indexes cannot be aligned: {error}") from None
    result = list(arguments)
    for i, value in zip(positions, aligned):
        result[i] = value
    return result


_ARGUMENT_NAMES = ("date1", "date2", "basis")


def _common_index(indexes: Sequence[Tuple[str, Any]]) -> Any:
    """The index of the Series arguments, aligned before: the same for all."""
    present = [index for _, index in indexes if index is not None]
    return present[0] if present else None


def _is_dask_collection(value: object) -> bool:
    return hasattr(type(value), "__dask_graph__")


def _common_name(arguments: Sequence[object]) -> Any:
    """The name of a Series result: the name that the Series and Index
    arguments share, else None (as pandas names the result of s1 - s2)."""
    pd = _convert._pandas()
    if pd is None:
        return None
    names = [a.name for a in arguments if isinstance(a, (pd.Series, pd.Index))]
    if not names:
        return None
    first = names[0]
    for other in names[1:]:
        try:
            if other is not first and not bool(other == first):
                return None
        except (TypeError, ValueError):
            return None
    return first


def _out(out: object, shape: Tuple[int, ...]) -> Tuple[Optional[FloatArray], Optional[FloatArray]]:
    """The array to write the results into, and the array to copy them to
    afterwards when that is another one (an `out` whose elements overlap, which
    the threads cannot write side by side)."""
    if out is None:
        return None, None
    data = _convert.data_and_mask(out)[0] if isinstance(out, np.ma.MaskedArray) else out
    if not isinstance(data, np.ndarray) or data.dtype != np.float64 or not data.dtype.isnative:
        described = f"an array of {data.dtype}" if isinstance(data, np.ndarray) else type(out).__name__
        raise TypeError(f"out: expected a numpy array of float64, not {described}")
    if data.shape != shape:
        raise ValueError(f"out: has shape {data.shape}, the result has shape {shape}")
    if not data.flags.writeable:
        raise ValueError("out: is read-only")
    if not _pelo.distinct_elements(data.shape, data.strides):
        return np.empty(shape), data
    return data, None


def _separate(values: npt.NDArray[Any], target: Optional[FloatArray]) -> npt.NDArray[Any]:
    """An argument array that does not share memory with the results, so that
    writing a result never changes an argument still to be read."""
    if target is not None and np.may_share_memory(values, target):
        return values.copy()
    return values


def _evaluate(function: str, date1: object, date2: object, basis: object, status: object, threads: object,
              out: object, through_modules: object = False) -> Any:
    if any(_is_dask_collection(value) for value in (date1, date2, basis)):
        # Lazily, partition by partition, as pelo.dask evaluates them.
        if out is not None:
            raise TypeError("out: a Dask collection's results are computed later, partition by partition, and "
                            "cannot be written into an array now (compute them, or give no out)")
        if _flag(through_modules, "through_modules"):
            raise TypeError("through_modules: a Dask collection is evaluated by pelo.dask, partition by partition, "
                            "through the column evaluation (give numpy arrays or pandas columns to go through the "
                            "modules)")
        from . import dask as _dask
        lazy = cast(Callable[..., Any], getattr(_dask, function.lower()))
        return lazy(date1, date2, basis, status=cast(bool, status), threads=1 if threads is None else cast(int, threads))
    _check_argument_count(function, basis)
    date1, date2, basis = _aligned((date1, date2, basis))
    count = _threads(threads)
    want_status = _flag(status, "status")
    modules = _flag(through_modules, "through_modules")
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
    index = _common_index([("date1", first.index), ("date2", second.index), ("basis", texts.index)])
    if index is not None and shape != (len(index),):
        series = [name for name, index in (("date1", first.index), ("date2", second.index), ("basis", texts.index))
                  if index is not None]
        raise ValueError(f"{_names(series)}: a Series argument broadcasts to shape {shape}: a Series result must "
                         "have its length")
    masks = [given_mask for given_mask in (first.mask, second.mask, texts.mask) if given_mask is not None]
    mask: Optional[npt.NDArray[np.bool_]] = None
    if masks:
        mask = np.zeros(shape, dtype=bool)
        for given_mask in masks:
            mask |= given_mask
    target, copy_to = _out(out, shape)

    results: Any
    statuses: Any
    results, statuses = _pelo.evaluate(
        function,
        _separate(np.broadcast_to(first.values, shape), target), first.unit,
        _separate(np.broadcast_to(second.values, shape), target), second.unit,
        _separate(np.broadcast_to(texts.codes, shape), target), texts.texts,
        count, want_status, target, modules)
    if copy_to is not None:
        np.copyto(copy_to, results)
        results = copy_to

    if isinstance(out, np.ma.MaskedArray):
        # A masked out is masked where the arguments are, whatever comes back.
        out.mask = mask if mask is not None else np.ma.nomask
    if index is not None:
        # With out, a Series over out's memory, as numpy's functions give for a
        # Series argument with out=.
        import pandas as pd
        name = _common_name([date1, date2, basis])
        results = pd.Series(results, index=index, name=name, copy=False)
        if want_status:
            statuses = pd.Series(statuses, index=index, name=name, copy=False)
    elif out is not None:
        # The out array itself, as numpy's functions return it.
        results = out
        if want_status:
            statuses = _convert.masked(statuses, mask) if mask is not None else statuses
            statuses = statuses[()] if shape == () else statuses
    elif mask is not None:
        # As numpy.ma's functions: masked in gives masked out, and a 0-d result
        # is either the masked constant or a plain scalar.
        results = _convert.masked(results, mask)
        if want_status:
            statuses = _convert.masked(statuses, mask)
        if shape == ():
            results = results[()]
            statuses = statuses[()] if want_status else statuses
    elif shape == ():
        results = results[()]
        if want_status:
            statuses = statuses[()]
    return (results, statuses) if want_status else results


def yrdif(date1: Dates, date2: Dates, basis: Optional[Bases] = None, *, status: bool = False,
          threads: Optional[int] = None, out: Optional[FloatArray] = None, through_modules: bool = False) -> Any:
    """The difference from date1 to date2 in years, by the YRDIF module.

    Parameters
    ----------
    date1, date2 : date-like or array-like
        ``datetime.date``, ``datetime.datetime``, numpy ``datetime64`` of any
        unit (a time of day is the fraction of the day number), pandas
        ``Timestamp``, ``Series``, ``Index`` or ``DatetimeIndex``, host day
        numbers as floats (0 is 1960-01-01), or date texts (``str`` or
        ``bytes``, alone, in lists, numpy arrays, object arrays and columns)
        read by the host layer's one reader, as fnhost reads them
        (``yyyy-mm-dd``, either with a time of day). ``None``, ``NaN``,
        ``NaT`` and an empty text are missing. Series of different indexes
        are aligned as pandas aligns ``s1 - s2``: on the union of the
        indexes, missing where one has no row. A Dask collection is handed
        to :mod:`pelo.dask` (one thread per partition unless ``threads``
        says otherwise), and the result is its lazy collection. A zoned time counts on its own wall clock; a zoned date and a
        naive one together are a ``TypeError``, as pandas refuses to subtract
        them. A masked array (``numpy.ma``) gives a masked result: see Returns.
    basis : str or array-like of str, optional
        '30/360', 'ACT/360', 'ACT/365', 'ACT/ACT' or 'AGE', in any of the texts
        the module reads (case and spacing as it allows), one or one per element.
        Without it YRDIF is called with two arguments: the age basis. A missing
        text in an array of texts is blank, which names no basis.
    status : bool, default False
        Also return the module's status per element (0, or
        ``STATUS_INVALID_ARGUMENT`` where the result is missing).
    threads : int, optional
        At most this many threads share the elements, from 1 to ``MAX_THREADS``
        (256); None (the default) or -1: every core this process may use. The
        results are the same for every count.
    out : ndarray, optional
        A writeable float64 array of the result's shape, of any strides, to hold
        the results (as numpy's ``out=``). It is returned itself (a 0-d one for
        scalars), except beside a Series argument: then, as numpy's functions
        do for a Series with ``out=``, a new Series with the Series' index and
        name whose values are ``out``'s memory. A masked ``out`` is masked
        where an argument is masked, and only there; a plain one holds the
        missing value there. The statuses are never written to ``out``.
    through_modules : bool, default False
        Evaluate each element through the module's entry point, as the host
        calls it, rather than through the host layer's column evaluation, which
        gives the same bits faster: for checking and for benchmarks.

    Returns
    -------
    float or ndarray or MaskedArray or Series
        float64, broadcast over the three arguments: a scalar for scalars, a
        Series with the index of the Series arguments (and the name they share,
        as ``s1 - s2`` has; over ``out`` when given), else ``out`` when given,
        else an array. A missing result (a missing or unusable date, a text
        that names no basis) is a NaN whose bits are exactly the host's missing
        value, ``MISSING_VALUE_BITS``. When an argument is a masked array, an
        element masked in any argument is masked in the result
        (``numpy.ma.masked`` for a scalar) and is never evaluated with the value
        under the mask: it holds the missing value.
        With ``status=True``, a pair (results, statuses), the statuses int32
        (masked alike).

    Raises
    ------
    TypeError
        An argument that is not dates, day numbers or text; a zoned date with a
        naive one; ``out`` beside a Dask collection.
    ValueError
        A date text that is not a date (naming the argument and its first such
        element, in the reader's words), arguments that do not broadcast
        together, an ``out`` of another shape or read-only, threads out of
        range.
    KeyboardInterrupt
        Ctrl-C during a long call (from the main thread): the evaluation stops
        within a fraction of a second, and ``out``, when given, then holds only
        some of the results.

    Examples
    --------
    >>> import datetime, pelo
    >>> float(pelo.yrdif(datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360"))
    1.5333333333333334
    >>> import numpy as np
    >>> pelo.yrdif(np.ma.masked_array([0.0, 366.0], mask=[False, True]), 731.0, "ACT/ACT")
    masked_array(data=[2.0, --],
                 mask=[False,  True],
           fill_value=1e+20)
    """
    return _evaluate("YRDIF", date1, date2, basis, status, threads, out, through_modules)


def datdif(date1: Dates, date2: Dates, basis: Bases, *, status: bool = False, threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Any:
    """The difference from date1 to date2 in days, by the DATDIF module.

    Parameters
    ----------
    date1, date2 : date-like or array-like
        As for :func:`yrdif`.
    basis : str or array-like of str
        '30/360' or an actual count ('ACT/ACT', 'ACT/360', 'ACT/365'), one or
        one per element. None would make a call of two arguments, which DATDIF
        does not take: a ``TypeError``.
    status : bool, default False
        Also return the statuses, as for :func:`yrdif`.
    threads : int, optional
        As for :func:`yrdif`.
    out : ndarray, optional
        As for :func:`yrdif`.
    through_modules : bool, default False
        As for :func:`yrdif`.

    Returns
    -------
    float or ndarray or MaskedArray or Series
        As for :func:`yrdif`: a whole number of days, or the missing value.

    Examples
    --------
    >>> import numpy as np, pelo
    >>> pelo.datdif(np.datetime64("2019-01-15"), np.datetime64("2020-07-20"), ["30/360", "ACT/ACT"])
    array([545., 552.])
    """
    return _evaluate("DATDIF", date1, date2, basis, status, threads, out, through_modules)


def _date_values(converted: _convert.Dates) -> FloatArray:
    """The date values of a converted date argument, shaped as its values,
    the missing value where a date is missing."""
    values = converted.values
    if converted.unit == _convert.DAY_NUMBER:
        return np.where(np.isnan(values), MISSING, values).astype(np.float64)
    flat = np.ascontiguousarray(values).ravel()
    result: FloatArray = _pelo.day_numbers(flat, converted.unit).reshape(values.shape)
    return result


def day_numbers(dates: Dates) -> Any:
    """Date values of dates, as yrdif and datdif see them: host day numbers
    (0 is 1960-01-01) with the time of day as a fraction.

    The whole part is always the day number of the date's own day (a moment
    becomes the greatest double not after it). Missing dates give the missing
    value; masked ones are masked.

    Parameters
    ----------
    dates : date-like or array-like
        Anything yrdif and datdif take as a date.

    Returns
    -------
    float or ndarray or MaskedArray or Series
        float64 date values, shaped as the input.

    Examples
    --------
    >>> import numpy as np, pelo
    >>> pelo.day_numbers(np.array(["1960-01-01", "2020-02-29T18:00"], dtype="datetime64[m]"))
    array([    0.  , 21974.75])
    """
    converted = _convert.dates(dates, "dates")
    result: Any = _date_values(converted)
    if converted.index is not None:
        import pandas as pd
        return pd.Series(result, index=converted.index, name=_common_name([dates]), copy=False)
    if converted.mask is not None:
        result = _convert.masked(result, converted.mask)
    return result[()] if result.shape == () else result


# The units to_datetime64 writes, and their ticks in a day (the binding's table of units).
_TICKS_PER_DAY = {unit: int(_pelo.TICKS_PER_DAY[unit]) for unit in ("D", "h", "m", "s", "ms", "us", "ns")}


def to_datetime64(day_numbers: DayNumbers, unit: Units = "D") -> Any:
    """datetime64 values of host date values.

    Parameters
    ----------
    day_numbers : float or array-like of float
        Date values: host day numbers (0 is 1960-01-01), the time of day as a
        fraction.
    unit : {'D', 'h', 'm', 's', 'ms', 'us', 'ns'}, default 'D'
        The unit of the result. With 'D' each day number gives its day (the
        floor, as the modules read it); finer units keep the fraction, cut
        down to whole ticks.

    Returns
    -------
    numpy.datetime64 or ndarray of datetime64
        NaT for NaN, infinities and numbers the unit cannot hold; masked where
        a masked array is masked.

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
    given: Any = day_numbers
    mask = None
    if isinstance(given, np.ma.MaskedArray):
        given, mask = _convert.data_and_mask(given)
    try:
        values = np.asarray(given)
    except (ValueError, TypeError, OverflowError) as error:
        raise TypeError(f"day_numbers: cannot be read as an array of numbers: {error}") from None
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
    result: Any = ticks.view(f"datetime64[{unit}]")
    if mask is not None:
        result = _convert.masked(result, mask)
    return result[()] if result.shape == () else result


def module_files() -> Dict[str, str]:
    """The module file each function was bound from, by function name."""
    return {name: details[0] for name, details in _pelo.module_info().items()}
