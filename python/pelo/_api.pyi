# pelo._api (_api.py beside this) as type checkers see it: the results typed
# by the arguments. Scalars give a numpy float64 (or int32 status), a Series
# gives a Series (with `out` too), `out` otherwise gives `out` back, any other
# array a float64 array (a 0-d one gives a scalar at run time). The helpers
# that pelo.dask shares are declared at the end.
from typing import Any, Dict, Literal, Optional, Sequence, Tuple, TypeVar, Union, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import _convert
from ._types import (ArrayConvertible, Bases, BasisScalar, Dates, DateScalar, FloatArray, SeriesLike, StatusArray,
                     Units)

MISSING_VALUE_BITS: int
STATUS_INVALID_ARGUMENT: int
MISSING: np.float64
MAX_THREADS: int

_Out = TypeVar("_Out", bound=FloatArray)

@overload
def yrdif(date1: DateScalar, date2: DateScalar, basis: Optional[BasisScalar] = None, *,  # type: ignore[misc]
          status: Literal[False] = False, threads: Optional[int] = None, out: None = None,
          through_modules: bool = False) -> np.float64: ...
@overload
def yrdif(date1: SeriesLike, date2: Dates, basis: Optional[Bases] = None, *, status: Literal[False] = False,
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> pd.Series: ...
@overload
def yrdif(date1: Dates, date2: SeriesLike, basis: Optional[Bases] = None, *, status: Literal[False] = False,
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> pd.Series: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: SeriesLike, *, status: Literal[False] = False,
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> pd.Series: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: Optional[Bases] = None, *, status: Literal[False] = False,
          threads: Optional[int] = None, out: _Out, through_modules: bool = False) -> _Out: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: Optional[Bases] = None, *, status: Literal[False] = False,
          threads: Optional[int] = None, out: None = None, through_modules: bool = False) -> FloatArray: ...
@overload
def yrdif(date1: DateScalar, date2: DateScalar, basis: Optional[BasisScalar] = None, *,  # type: ignore[misc]
          status: Literal[True], threads: Optional[int] = None, out: None = None,
          through_modules: bool = False) -> Tuple[np.float64, np.int32]: ...
@overload
def yrdif(date1: SeriesLike, date2: Dates, basis: Optional[Bases] = None, *, status: Literal[True],
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def yrdif(date1: Dates, date2: SeriesLike, basis: Optional[Bases] = None, *, status: Literal[True],
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: SeriesLike, *, status: Literal[True], threads: Optional[int] = None,
          out: Optional[FloatArray] = None, through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: Optional[Bases] = None, *, status: Literal[True],
          threads: Optional[int] = None, out: Optional[FloatArray] = None,
          through_modules: bool = False) -> Tuple[FloatArray, StatusArray]: ...
@overload
def yrdif(date1: Dates, date2: Dates, basis: Optional[Bases] = None, *, status: bool,
          threads: Optional[int] = None, out: Optional[FloatArray] = None, through_modules: bool = False) -> Any: ...

@overload
def datdif(date1: DateScalar, date2: DateScalar, basis: BasisScalar, *,  # type: ignore[misc]
           status: Literal[False] = False, threads: Optional[int] = None, out: None = None,
           through_modules: bool = False) -> np.float64: ...
@overload
def datdif(date1: SeriesLike, date2: Dates, basis: Bases, *, status: Literal[False] = False,
           threads: Optional[int] = None, out: Optional[FloatArray] = None,
           through_modules: bool = False) -> pd.Series: ...
@overload
def datdif(date1: Dates, date2: SeriesLike, basis: Bases, *, status: Literal[False] = False,
           threads: Optional[int] = None, out: Optional[FloatArray] = None,
           through_modules: bool = False) -> pd.Series: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: SeriesLike, *, status: Literal[False] = False,
           threads: Optional[int] = None, out: Optional[FloatArray] = None,
           through_modules: bool = False) -> pd.Series: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: Bases, *, status: Literal[False] = False,
           threads: Optional[int] = None, out: _Out, through_modules: bool = False) -> _Out: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: Bases, *, status: Literal[False] = False,
           threads: Optional[int] = None, out: None = None, through_modules: bool = False) -> FloatArray: ...
@overload
def datdif(date1: DateScalar, date2: DateScalar, basis: BasisScalar, *,  # type: ignore[misc]
           status: Literal[True], threads: Optional[int] = None, out: None = None,
           through_modules: bool = False) -> Tuple[np.float64, np.int32]: ...
@overload
def datdif(date1: SeriesLike, date2: Dates, basis: Bases, *, status: Literal[True], threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def datdif(date1: Dates, date2: SeriesLike, basis: Bases, *, status: Literal[True], threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: SeriesLike, *, status: Literal[True], threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Tuple[pd.Series, pd.Series]: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: Bases, *, status: Literal[True], threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Tuple[FloatArray, StatusArray]: ...
@overload
def datdif(date1: Dates, date2: Dates, basis: Bases, *, status: bool, threads: Optional[int] = None,
           out: Optional[FloatArray] = None, through_modules: bool = False) -> Any: ...

@overload
def day_numbers(dates: DateScalar) -> np.float64: ...  # type: ignore[misc]
@overload
def day_numbers(dates: SeriesLike) -> pd.Series: ...
@overload
def day_numbers(dates: Dates) -> FloatArray: ...

@overload
def to_datetime64(day_numbers: float, unit: Units = "D") -> np.datetime64: ...
@overload
def to_datetime64(day_numbers: Union[ArrayConvertible, Sequence[float], Sequence[Sequence[float]]],
                  unit: Units = "D") -> npt.NDArray[np.datetime64]: ...

def module_files() -> Dict[str, str]: ...

def _date_values(converted: _convert.Dates) -> FloatArray: ...
def _threads(threads: object) -> int: ...
def _flag(value: object, name: str) -> bool: ...
def _check_argument_count(function: str, basis: object) -> None: ...
def _names(names: Sequence[str]) -> str: ...
def _common_name(arguments: Sequence[object]) -> Any: ...
