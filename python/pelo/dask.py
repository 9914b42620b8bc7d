"""yrdif and datdif over Dask collections, partition by partition.

Each partition (a pandas Series of a Dask DataFrame, or a numpy block of a Dask
array) is evaluated by :func:`pelo.yrdif` or :func:`pelo.datdif` in whichever
process holds it; every worker process imports pelo and so binds its own copy
of the modules. The results are the bits a single process gives.

    >>> import dask.dataframe as dd, pandas as pd, pelo.dask
    >>> frame = dd.from_pandas(pd.DataFrame({"start": pd.to_datetime(["2019-01-15", "2020-02-29"]),
    ...                                      "end": pd.to_datetime(["2020-07-20", "2021-02-28"])}), npartitions=2)
    >>> pelo.dask.yrdif(frame["start"], frame["end"], "ACT/ACT").compute().tolist()
    [1.510824163485291, 0.9977019237966914]
"""

import numpy as np
import pandas as pd

import dask.array as da
import dask.dataframe as dd

import pelo

_FUNCTIONS = {"YRDIF": pelo.yrdif, "DATDIF": pelo.datdif}


def _partition(date1, date2, basis, function, threads):
    return _FUNCTIONS[function](date1, date2, basis, threads=threads)


def _block(date1, date2, basis, function, threads):
    return np.asarray(_FUNCTIONS[function](date1, date2, basis, threads=threads), dtype=np.float64)


def _apply(function, date1, date2, basis, threads, name):
    arguments = (date1, date2, basis)
    frames = [a for a in arguments if isinstance(a, (dd.Series, dd.Index))]
    arrays = [a for a in arguments if isinstance(a, da.Array)]
    if isinstance(date1, dd.DataFrame) or isinstance(date2, dd.DataFrame) or isinstance(basis, dd.DataFrame):
        raise TypeError("pass columns (Dask Series), not a whole Dask DataFrame")
    if frames and arrays:
        raise TypeError("mix of Dask DataFrame columns and Dask arrays: convert one to the other")
    if frames:
        meta = pd.Series(np.array([], dtype=np.float64), name=name)
        result = dd.map_partitions(_partition, date1, date2, basis, function, threads, meta=meta)
        return result.rename(name) if name is not None else result
    if arrays:
        operands = [a if isinstance(a, da.Array) else None for a in arguments]
        shapes = [a.shape for a in arrays]
        try:
            np.broadcast_shapes(*shapes)
        except ValueError:
            raise ValueError(f"date1, date2 and basis do not broadcast together: shapes {shapes}") from None
        present = da.broadcast_arrays(*arrays)
        broadcast = iter(present)
        operands = [next(broadcast) if o is not None else a for o, a in zip(operands, arguments)]
        ndim = present[0].ndim
        return da.map_blocks(_block, *operands, function=function, threads=threads, dtype=np.float64,
                             meta=np.empty((0,) * ndim, dtype=np.float64))
    raise TypeError("no Dask collection among the arguments: call pelo.yrdif or pelo.datdif directly")


def yrdif(date1, date2, basis=None, *, threads=1, name=None):
    """:func:`pelo.yrdif` over Dask collections, one partition at a time.

    Parameters
    ----------
    date1, date2, basis
        Dask Series (columns of one Dask DataFrame, partitioned alike) or Dask
        arrays (broadcast together and rechunked alike), mixed with anything
        :func:`pelo.yrdif` takes, such as one date or one basis text.
    threads : int, default 1
        Threads per partition; a worker already runs partitions side by side.
    name : str, optional
        The name of the resulting Series.

    Returns
    -------
    dask.dataframe.Series or dask.array.Array
        float64 results, lazily; ``.compute()`` evaluates them.
    """
    return _apply("YRDIF", date1, date2, basis, threads, name)


def datdif(date1, date2, basis, *, threads=1, name=None):
    """:func:`pelo.datdif` over Dask collections, one partition at a time.

    Parameters and results as for :func:`yrdif`; the basis is required.
    """
    if basis is None:
        raise TypeError("basis: DATDIF needs a basis (e.g. '30/360' or 'ACT/ACT')")
    return _apply("DATDIF", date1, date2, basis, threads, name)
