"""yrdif and datdif over Dask collections, partition by partition.

Each partition (a pandas Series or Index of a Dask DataFrame, or a numpy block
of a Dask array) is evaluated by :func:`pelo.yrdif` or :func:`pelo.datdif` in
whichever process holds it; every worker process imports pelo and so binds its
own copy of the modules. The results are the bits a single process gives.

The other arguments line up with the Dask ones as in Dask's own element-wise
operations (``a + b``): beside Dask arrays, numpy arrays and lists are cut into
chunks that match theirs, and everything broadcasts as numpy arrays do, chunks
of unknown size included where Dask takes them; beside Dask Series and Index
objects, a pandas Series is aligned on its index, a Dask array must have one
chunk per partition, and one value goes with every row. What cannot line up
is refused when the graph is built, with a ValueError that names the arguments.

    >>> import dask.dataframe as dd, pandas as pd, pelo.dask
    >>> frame = dd.from_pandas(pd.DataFrame({"start": pd.to_datetime(["2019-01-15", "2020-02-29"]),
    ...                                      "end": pd.to_datetime(["2020-07-20", "2021-02-28"])}), npartitions=2)
    >>> pelo.dask.yrdif(frame["start"], frame["end"], "ACT/ACT").compute().tolist()
    [1.510824163485291, 0.9977019237966914]
"""

import math
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np
import pandas as pd

import dask.array as da
import dask.dataframe as dd
from dask.dataframe.core import elemwise as _frame_elemwise

import pelo

from . import _api, _convert

_FUNCTIONS: Dict[str, Callable[..., Any]] = {"YRDIF": pelo.yrdif, "DATDIF": pelo.datdif}
_ARGUMENTS = ("date1", "date2", "basis")


def _evaluate(function: str, date1: Any, date2: Any, basis: Any, options: Tuple[Any, bool], status: bool) -> Any:
    """The function on one block or partition; `options` are the threads and
    whether to evaluate through the modules."""
    threads, through_modules = options
    return _FUNCTIONS[function](date1, date2, basis, threads=threads, status=status, through_modules=through_modules)


def _block(date1: Any, date2: Any, basis: Any, *, function: str, options: Tuple[Any, bool], status: bool) -> Any:
    """One block of a Dask array: an array (masked where the blocks are), or a
    pair of arrays with the statuses."""
    got = _evaluate(function, date1, date2, basis, options, status)
    if status:
        return np.asanyarray(got[0]), np.asanyarray(got[1])
    return np.asanyarray(got)


def _partition(date1: Any, date2: Any, basis: Any, *, function: str, options: Tuple[Any, bool], status: bool,
               result_name: Any, as_index: bool) -> Any:
    """One partition of Dask Series or Index arguments: a Series (an Index when
    only Index objects came), named `name`; with the statuses, a frame of the
    two as columns "result" and "status"."""
    got = _evaluate(function, date1, date2, basis, options, status)
    results, statuses = got if status else (got, None)
    if as_index:
        results = pd.Index(np.asarray(results), dtype=np.float64, name=result_name)
    elif isinstance(results, pd.Series):
        results = results.rename(result_name)
    if not status:
        return results
    index = results if as_index else results.index
    return pd.DataFrame({"result": np.asarray(results), "status": np.asarray(statuses)}, index=index)


def _column(frame: Any, column: str, name: Any, as_index: bool) -> Any:
    picked = frame[column]
    return pd.Index(picked.to_numpy(), name=name) if as_index else picked.rename(name)


def _kind(value: Any) -> str:
    return "Index" if isinstance(value, dd.Index) else "Series"


def _one_value(value: Any) -> bool:
    """Whether numpy would see `value` as one element, to go with every row."""
    if value is None or isinstance(value, (str, bytes)):
        return True
    try:
        return bool(np.ndim(value) == 0)
    except (TypeError, ValueError):
        return True  # left for the conversion to name


def _broadcasts_over_rows(value: Any) -> bool:
    """Whether `value` goes with every row of a partition as numpy broadcasts
    it: one value, or a one-dimensional array of one."""
    if _one_value(value):
        return True
    try:
        return bool(np.ndim(value) == 1 and np.size(value) == 1)
    except (TypeError, ValueError):
        return False


def _check_kinds(arguments: Dict[str, Any]) -> None:
    """Refuses, before any graph is built, what pelo.yrdif would refuse in every
    partition: dtypes that are not dates or texts (read from the collections'
    metadata, from the other arguments themselves), and a zoned date beside a
    naive one, as pandas refuses to subtract them."""
    zones = []
    for name in ("date1", "date2"):
        value = arguments[name]
        sample = value._meta if isinstance(value, (dd.Series, dd.Index, da.Array)) else value
        zones.append(_convert.dates(sample, name).zone)
    if set(zones) == {_convert.AWARE, _convert.NAIVE}:
        raise TypeError("date1 and date2: one has a time zone and the other has none; pandas refuses to subtract "
                        "such dates, and so does this (localize the naive one, or drop the zone of the other)")
    basis = arguments["basis"]
    if basis is not None:
        _convert.bases(basis._meta if isinstance(basis, (dd.Series, dd.Index, da.Array)) else basis, "basis")


def _frame_form(function: str, arguments: Dict[str, Any], status: bool, options: Tuple[Any, bool], name: Any) -> Any:
    frames = {key: value for key, value in arguments.items() if isinstance(value, (dd.Series, dd.Index))}
    arrays = {key: value for key, value in arguments.items() if isinstance(value, da.Array)}
    shown = _api._names([f"{key} (a Dask {_kind(value)})" for key, value in frames.items()])
    for key, value in arguments.items():
        if key in frames or key in arrays or _convert.is_series(value) or _broadcasts_over_rows(value):
            continue
        raise ValueError(
            f"{key}: {np.size(value)} values beside {shown}: the partitions' lengths are not known until they are "
            "computed, so an array or a list cannot be cut to match them (Dask's own operations refuse it too); "
            "give a Dask array chunked as the partitions, a pandas Series to align on its index, or one value")

    divisions = [value.divisions for value in frames.values()]
    realigned = any(d != divisions[0] for d in divisions[1:])
    if realigned and not all(value.known_divisions for value in frames.values()):
        raise ValueError(f"{shown}: their partitions differ and their divisions are not all known, so they cannot be "
                         "aligned (set an index with known divisions, or repartition them alike)")
    partitions = next(iter(frames.values())).npartitions
    for key, value in arrays.items():
        if value.ndim > 1 or realigned or (value.ndim == 1 and len(value.chunks[0]) != partitions):
            chunks = len(value.chunks[0]) if value.ndim == 1 else value.ndim
            raise ValueError(
                f"{key} (a Dask array of shape {value.shape} in {chunks} chunks) and {shown}: a Dask array beside Dask "
                f"Series must be one-dimensional with one chunk per partition ({partitions}) of Series partitioned "
                "alike")

    # A Dask Index is a kind of Dask Series; a Series among the arguments makes the result one.
    series = [value for value in arguments.values()
              if (isinstance(value, dd.Series) and not isinstance(value, dd.Index)) or _convert.is_series(value)]
    as_index = not series
    if name is None:
        name = _api._common_name([value._meta if isinstance(value, (dd.Series, dd.Index)) else value
                                  for value in arguments.values()])
    results_meta: Any
    if as_index:
        results_meta = pd.Index([], dtype=np.float64, name=name)
        index_meta = results_meta
    else:
        index_meta = series[0]._meta.index if isinstance(series[0], dd.Series) else series[0].index[:0]
        results_meta = pd.Series([], dtype=np.float64, index=index_meta, name=name)
    meta = results_meta
    if status:
        meta = pd.DataFrame({"result": np.array([], dtype=np.float64), "status": np.array([], dtype=np.int32)},
                            index=index_meta)
    evaluated = _frame_elemwise(_partition, *arguments.values(), meta=meta, transform_divisions=False,
                                function=function, options=options, status=status, result_name=name,
                                as_index=as_index)
    if not status:
        return evaluated.clear_divisions() if as_index else evaluated
    statuses_meta = (pd.Index([], dtype=np.int32, name=name) if as_index
                     else pd.Series([], dtype=np.int32, index=index_meta, name=name))
    results = evaluated.map_partitions(_column, "result", name, as_index, meta=results_meta)
    statuses = evaluated.map_partitions(_column, "status", name, as_index, meta=statuses_meta)
    if as_index:
        results, statuses = results.clear_divisions(), statuses.clear_divisions()
    return results, statuses


def _as_array(value: Any, key: str) -> Any:
    """A non-Dask argument beside Dask arrays: one value as it is (it goes with
    every element), else a numpy array (masked when it is), as pelo.yrdif reads
    it."""
    if isinstance(value, da.Array) or (_one_value(value) and not isinstance(value, np.ndarray)):
        return value
    if _convert.is_pandas(value):
        return value.to_numpy()
    if isinstance(value, np.ndarray):
        return value
    try:
        return np.asarray(value, dtype=object if key == "basis" else None)
    except (ValueError, TypeError, OverflowError) as error:
        raise TypeError(f"{key}: cannot be read as an array: {error}") from None


def _shape_text(shape: Tuple[float, ...]) -> str:
    return "(" + ", ".join("?" if math.isnan(extent) else str(int(extent)) for extent in shape) + \
        ("," if len(shape) == 1 else "") + ")"


def _array_form(function: str, arguments: Dict[str, Any], status: bool, options: Tuple[Any, bool]) -> Any:
    operands = {key: _as_array(value, key) for key, value in arguments.items()}
    shaped = {key: value for key, value in operands.items() if isinstance(value, (np.ndarray, da.Array))}
    described = _api._names([f"{key} {_shape_text(value.shape)}" for key, value in shaped.items()])
    try:
        ndim = len(da.core.broadcast_shapes(*[value.shape for value in shaped.values()]))
    except ValueError:
        raise ValueError(f"{described}: the shapes do not broadcast together (? is a length Dask does not know "
                         "yet)") from None
    masked = any(isinstance(value._meta if isinstance(value, da.Array) else value, np.ma.MaskedArray)
                 for value in shaped.values())
    pairs: List[Any] = []
    for value in operands.values():
        # As in Dask's element-wise operations: the last dimensions line up, and
        # one value goes with every block as it is.
        shape_indices = tuple(range(value.ndim))[::-1] if isinstance(value, (np.ndarray, da.Array)) else None
        pairs += [value, shape_indices]
    empty = np.empty((0,) * ndim)
    meta = _convert.masked(empty, False) if masked else empty
    try:
        evaluated = da.blockwise(_block, tuple(range(ndim))[::-1], *pairs, token=function.lower(), dtype=np.float64,
                                 meta=meta, concatenate=True, function=function, options=options, status=status)
    except ValueError as error:
        raise ValueError(f"{described}: cannot be cut into chunks that line up: {error}") from None
    if not status:
        return evaluated
    status_meta = meta.astype(np.int32)
    # map_blocks takes the prefix of its keys as name= (blockwise as token=,
    # its name= being the whole key); both append a token of the arguments.
    results = evaluated.map_blocks(_item, 0, name=f"{function.lower()}-results", dtype=np.float64, meta=meta)
    statuses = evaluated.map_blocks(_item, 1, name=f"{function.lower()}-statuses", dtype=np.int32, meta=status_meta)
    return results, statuses


def _item(pair: Tuple[Any, Any], position: int) -> Any:
    return pair[position]


def _apply(function: str, date1: Any, date2: Any, basis: Any, status: Any, threads: Any, name: Any,
           through_modules: Any) -> Any:
    _api._check_argument_count(function, basis)
    _api._threads(threads)  # refused here, not in every partition
    want_status = _api._flag(status, "status")
    options = (threads, _api._flag(through_modules, "through_modules"))
    try:
        hash(name)
    except TypeError:
        raise TypeError(f"name: a name must be hashable, not {type(name).__name__}") from None
    arguments = dict(zip(_ARGUMENTS, (date1, date2, basis)))
    for key, value in arguments.items():
        if isinstance(value, dd.DataFrame):
            raise TypeError(f"{key}: pass a column (a Dask Series), not a whole Dask DataFrame")
        if (hasattr(value, "__dask_graph__") and not isinstance(value, (dd.Series, dd.Index, da.Array))):
            raise TypeError(f"{key}: a {type(value).__name__} is not a Dask Series, Index or array")
    if not any(isinstance(value, (dd.Series, dd.Index, da.Array)) for value in arguments.values()):
        raise TypeError("date1, date2 and basis: no Dask collection among them: call pelo.yrdif or pelo.datdif "
                        "directly")
    _check_kinds(arguments)
    if any(isinstance(value, (dd.Series, dd.Index)) for value in arguments.values()):
        return _frame_form(function, arguments, want_status, options, name)
    return _array_form(function, arguments, want_status, options)


def yrdif(date1: Any, date2: Any, basis: Any = None, *, status: bool = False, threads: Optional[int] = 1,
          name: Any = None, through_modules: bool = False) -> Any:
    """:func:`pelo.yrdif` over Dask collections, one partition at a time.

    Parameters
    ----------
    date1, date2, basis
        Dask Series or Index objects (columns or the index of one Dask
        DataFrame, or partitioned alike), or Dask arrays, mixed with anything
        :func:`pelo.yrdif` takes: one date or one basis text goes with every
        element; beside Dask arrays, numpy arrays and lists are cut into
        matching chunks and broadcast as numpy does (unknown chunk sizes,
        ``a[a > 0]``, are taken where Dask's own ``a + b`` takes them); beside
        Dask Series, a pandas Series is aligned on its index and a Dask array
        needs one chunk per partition. Types, and a zoned date beside a naive
        one, are checked when the graph is built.
    status : bool, default False
        Also return the statuses: a pair of collections, computed together by
        ``dask.compute(results, statuses)``.
    threads : int, default 1
        Threads per partition (-1: every core of the worker); a worker already
        runs partitions side by side.
    name : hashable, optional
        The name of the resulting Series or Index; by default the name that the
        Series and Index arguments share, as Dask's ``s1 - s2`` has.
    through_modules : bool, default False
        Evaluate each element through the modules' entry points, as
        :func:`pelo.yrdif` does with it: the same results, for checking and
        for benchmarks.

    Returns
    -------
    dask.dataframe.Series, dask.dataframe.Index or dask.array.Array
        float64 results, lazily; ``.compute()`` evaluates them. Dask Series give
        a Series, Dask Index objects alone an Index (as Dask's element-wise
        operations on an Index do), Dask arrays an array (masked where numpy
        blocks or arguments are).

    Raises
    ------
    TypeError
        An argument of the wrong type, when the graph is built.
    ValueError
        Arguments that cannot be lined up, when the graph is built.
    """
    return _apply("YRDIF", date1, date2, basis, status, threads, name, through_modules)


def datdif(date1: Any, date2: Any, basis: Any, *, status: bool = False, threads: Optional[int] = 1,
           name: Any = None, through_modules: bool = False) -> Any:
    """:func:`pelo.datdif` over Dask collections, one partition at a time.

    Parameters and results as for :func:`yrdif`; the basis is required.
    """
    return _apply("DATDIF", date1, date2, basis, status, threads, name, through_modules)
