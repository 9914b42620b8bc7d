"""The types the arguments of yrdif, datdif and the day-number helpers may have,
for type checkers: read by the declarations of pelo._api (_api.pyi) and by its
implementation alike."""

import datetime as _dt
from typing import Any, Literal, Optional, Protocol, Sequence, Union

import numpy as np
import numpy.typing as npt


# A pandas Series is told apart from other arrays by what only it has (numpy
# arrays and pandas Index objects have no .iloc), so that the declarations of
# yrdif and datdif give Series for Series where pandas' own types are known to
# the checker.
class SeriesLike(Protocol):
    """A pandas Series."""

    @property
    def index(self) -> Any: ...

    @property
    def iloc(self) -> Any: ...


class ArrayConvertible(Protocol):
    """A numpy array, or anything numpy reads as one (a pandas Index, ...)."""

    def __array__(self) -> "np.ndarray[Any, Any]": ...


DateScalar = Union[_dt.date, np.datetime64, "np.number[Any]", float, str, bytes, None]
"""One date: a date or datetime (pandas Timestamp among them), a datetime64,
a host day number, or a date text; None is missing."""

Dates = Union[DateScalar, ArrayConvertible, SeriesLike, Sequence[DateScalar], Sequence[Sequence[DateScalar]]]
"""Dates: one, or an array of them (numpy array, pandas Series or Index, list)."""

BasisScalar = Union[str, bytes]
Bases = Union[BasisScalar, ArrayConvertible, SeriesLike, Sequence[Optional[BasisScalar]],
              Sequence[Sequence[Optional[BasisScalar]]]]
"""Basis texts: one, or one per element."""

DayNumbers = Union[float, ArrayConvertible, Sequence[float], Sequence[Sequence[float]]]
"""Host day numbers as floats: one, or an array of them."""

FloatArray = npt.NDArray[np.float64]
StatusArray = npt.NDArray[np.int32]

Units = Literal["D", "h", "m", "s", "ms", "us", "ns"]
"""The units to_datetime64 writes."""
