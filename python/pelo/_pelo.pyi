# The native part of pelo (python/binding/binding.cpp), as type checkers see it.
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

DATE_UNITS: Dict[str, int]
TICKS_PER_DAY: Dict[str, int]
DAY_NUMBER: int
INT64_DAY_NUMBER: int
FLOAT32_DAY_NUMBER: int
DATETIME64_EPOCH_DAY: int
MISSING_VALUE_BITS: int
STATUS_INVALID_ARGUMENT: int
MAX_THREADS: int

def bind(directory: str) -> None: ...
def module_info() -> Dict[str, Tuple[str, int, int]]: ...
def argument_count_fault(function: str, count: int) -> Optional[str]: ...
def evaluate(function: str, date1: npt.NDArray[Any], unit1: int, date2: npt.NDArray[Any], unit2: int,
             codes: npt.NDArray[np.int64], texts: List[bytes], threads: int, want_status: bool,
             out: Optional[npt.NDArray[np.float64]] = None, through_modules: bool = False
             ) -> Tuple[npt.NDArray[np.float64], Optional[npt.NDArray[np.int32]]]: ...
def day_numbers(ticks: npt.NDArray[np.int64], unit: int) -> npt.NDArray[np.float64]: ...
def factorize_texts(texts: npt.NDArray[Any]) -> Tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]: ...
def explain(function: str, date1: float, date2: float, basis: Optional[bytes]) -> Tuple[str, str, str]: ...
def distinct_elements(shape: Sequence[int], strides: Sequence[int]) -> bool: ...
