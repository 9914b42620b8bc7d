"""A typed program using pelo, as a type checker sees it: mypy --strict checks
this file (the python_types test), each assert_type stating the type the
annotations give; run, the isinstance checks beside them show that the values
are of those types. The calls in `refused` are never made: mypy must reject
each one, or its ignore comment is reported as unused."""

import datetime
from typing import Dict, Tuple, assert_type

import numpy as np
import numpy.typing as npt

import pelo

one = pelo.yrdif(datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360")
assert_type(one, np.float64)
assert isinstance(one, np.float64) and one == 552 / 360

pair = pelo.datdif(np.datetime64("2019-01-15"), 21000.0, "30/360", status=True)
assert_type(pair, Tuple[np.float64, np.int32])
assert isinstance(pair[0], np.float64) and isinstance(pair[1], np.int32)

days = pelo.datdif(np.array(["2019-01-15", "2020-02-29"], dtype="datetime64[D]"), 21000.0, ["30/360", "ACT/ACT"])
assert_type(days, npt.NDArray[np.float64])
assert isinstance(days, np.ndarray) and days.dtype == np.float64

results, statuses = pelo.yrdif([0.0, None], 400.0, status=True, threads=-1)
assert_type(results, npt.NDArray[np.float64])
assert_type(statuses, npt.NDArray[np.int32])
assert statuses.dtype == np.int32 and statuses.tolist() == [0, pelo.STATUS_INVALID_ARGUMENT]

out = np.empty(6)[::2]
written = pelo.yrdif(np.zeros(3), [366.0, 731.0, 1096.0], "ACT/ACT", out=out)
assert_type(written, npt.NDArray[np.float64])
assert written is out

numbers = pelo.day_numbers(datetime.datetime(2020, 2, 29, 18))
assert_type(numbers, np.float64)
assert numbers == 21974.75

instants = pelo.to_datetime64([21974.75], "h")
assert_type(instants, npt.NDArray[np.datetime64])
assert instants.dtype == np.dtype("datetime64[h]")

from_text = pelo.yrdif("2019-01-15", "2020-07-20", "ACT/360")
assert_type(from_text, np.float64)
assert isinstance(from_text, np.float64) and from_text == one

files = pelo.module_files()
assert_type(files, Dict[str, str])
assert set(files) == {"YRDIF", "DATDIF"}


def refused() -> None:
    pelo.datdif(0.0, 1.0, 360)  # type: ignore[call-overload]
    pelo.yrdif(0.0, 1.0, threads="2")  # type: ignore[call-overload]
    pelo.yrdif(0.0, 1.0, out=[0.0])  # type: ignore[call-overload]
    pelo.to_datetime64(0.0, "Y")  # type: ignore[call-overload]
