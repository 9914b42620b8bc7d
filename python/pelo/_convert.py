"""Turning the arguments of yrdif and datdif into arrays the element loop reads.

Dates become either float64 host date values (day numbers, the time of day as
a fraction; date texts are read into them by the host layer's one reader),
int64 or float32 day numbers as given, or the int64 ticks of a datetime64 unit
(the loop converts the last three to date values itself, a block at a time); a
basis becomes an int64 code per element indexing a
short list of texts. Nothing here looks at what a date or a basis means: that
is the modules' work.
"""

import datetime as _dt
import math
import sys
from typing import Any, List, Optional, cast

import numpy as np
import numpy.typing as npt

from . import _pelo

DAY_NUMBER = _pelo.DAY_NUMBER
# Day numbers held as int64 or float32, which the loop converts a block at a time.
INT64_DAY_NUMBER = _pelo.INT64_DAY_NUMBER
FLOAT32_DAY_NUMBER = _pelo.FLOAT32_DAY_NUMBER
DATE_UNITS = dict(_pelo.DATE_UNITS)
MISSING = np.array(_pelo.MISSING_VALUE_BITS, dtype=np.uint64).view(np.float64)[()]
_NOT_A_TIME = np.iinfo(np.int64).min


def _pandas() -> Any:
    """pandas if the caller has imported it: no pandas object exists otherwise."""
    return sys.modules.get("pandas")


def is_pandas(value: object) -> bool:
    return type(value).__module__.split(".", 1)[0] == "pandas"


def is_series(value: object) -> bool:
    pd = _pandas()
    return pd is not None and isinstance(value, pd.Series)


AWARE = "aware"
NAIVE = "naive"


class Dates:
    """One date argument: `values` (float64 day numbers, int64 or float32 day
    numbers, or int64 ticks) and the `unit` code telling which; `index` when it came as a Series; `zone`, AWARE
    for dates with a time zone, NAIVE for dates without one, None for day
    numbers and missing values alone; `mask` when it came as a masked array
    (True where masked: those values are missing here, whatever was under the
    mask)."""

    __slots__ = ("values", "unit", "index", "zone", "mask")

    def __init__(self, values: npt.NDArray[Any], unit: int, index: Any = None, zone: Optional[str] = None) -> None:
        self.values = values
        self.unit = unit
        self.index = index
        self.zone = zone
        self.mask: Optional[npt.NDArray[np.bool_]] = None


def _describe(value: object) -> str:
    kind = type(value)
    return kind.__name__ if kind.__module__ == "builtins" else f"{kind.__module__}.{kind.__qualname__}"


# numpy.ma has no type annotations: its few uses go through these.
def masked(data: Any, mask: Any) -> Any:
    """A masked array of `data`, masked where `mask` is true."""
    return np.ma.MaskedArray(data, mask=mask)  # type: ignore[no-untyped-call]


def data_and_mask(array: Any) -> "tuple[npt.NDArray[Any], npt.NDArray[np.bool_]]":
    """The data of a masked array and its mask as a full array of booleans."""
    return np.ma.getdata(array), np.ma.getmaskarray(array)  # type: ignore[no-untyped-call]


def _unmasked(array: Any) -> "tuple[npt.NDArray[Any], npt.NDArray[np.bool_]]":
    """The data of a masked array, with no value of it left under the mask (an
    object array gets None there, an array of texts an empty text, both read as
    missing), and its mask as a full array of booleans."""
    data, mask = data_and_mask(array)
    if data.dtype.kind in "OUS" and mask.any():
        # An empty text is missing too.
        data = data.copy()
        data[mask] = None if data.dtype.kind == "O" else ""
    return data, mask


def _is_missing(value: object) -> bool:
    """None, NaN, NaT and pandas' NA."""
    if value is None:
        return True
    if isinstance(value, (float, np.floating)):
        return math.isnan(value)
    if isinstance(value, np.datetime64):
        return bool(np.isnat(value))
    pd = _pandas()
    return pd is not None and (value is pd.NaT or value is pd.NA)


def _wall_time(value: _dt.datetime) -> _dt.datetime:
    """A datetime without its time zone, keeping the wall-clock time: a zoned
    time is the moment its own zone shows, as its .date() and .time() read it."""
    return value.replace(tzinfo=None) if value.tzinfo is not None else value


def _zone_of(value: _dt.datetime, name: str) -> str:
    try:
        offset = value.utcoffset() if value.tzinfo is not None else None
    except Exception as error:  # a tzinfo of the caller's own may fail in any way
        raise ValueError(f"{name}: the time zone of {value!r} gives no offset: {error}") from None
    return AWARE if offset is not None else NAIVE


def _day_number(value: "int | float | np.integer[Any] | np.floating[Any]", name: str) -> float:
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name}: {value} is too large to be a day number") from None


def _datetime64_array(array: npt.NDArray[Any], name: str) -> Dates:
    """datetime64 of any unit as int64 ticks of a unit the loop knows."""
    unit, count = np.datetime_data(array.dtype)
    if unit == "generic":  # holds nothing but NaT
        return Dates(np.full(array.shape, np.nan), DAY_NUMBER)
    if unit not in DATE_UNITS:
        raise TypeError(f"{name}: datetime64 unit {unit!r} is not supported")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    ticks = array.view(np.int64)
    if count != 1:
        # Ticks of several units: counted in the unit itself; values whose count
        # would overflow are far outside any calendar and become NaT.
        limit = np.iinfo(np.int64).max // count
        overflow = (np.abs(ticks) > limit) & (ticks != _NOT_A_TIME)
        scaled = np.where(ticks == _NOT_A_TIME, _NOT_A_TIME, ticks * count)
        ticks = np.where(overflow, _NOT_A_TIME, scaled)
    return Dates(ticks, DATE_UNITS[unit], zone=NAIVE)


def _position(index: int, shape: "tuple[int, ...]") -> str:
    """Where the element at flat `index` of an array of `shape` stands, as numpy
    and pandas name it: its position, or its indices in more dimensions."""
    if len(shape) <= 1:
        return f"at position {index}"
    return f"at {tuple(int(i) for i in np.unravel_index(index, shape))}"


def _text_dates(texts: npt.NDArray[Any], shape: "tuple[int, ...]", name: str, given: Any) -> Dates:
    """Date texts, an array of bytes of `shape` flattened, read by the host
    layer's one reader into date values (an empty text is missing); a text it
    refuses is a ValueError naming the argument, the element and why, as numpy
    and pandas raise for a text they cannot read. `given` tells the elements
    as the caller gave them, for the message."""
    values, refused, reason = _pelo.date_text_values(texts)
    if refused >= 0:
        shown = given(refused)
        where = "" if shape == () else " " + _position(refused, shape) + ","
        raise ValueError(f"{name}:{where} {shown!r} {reason}")
    return Dates(values.reshape(shape), DAY_NUMBER)


def _encoded(text: object, name: str) -> bytes:
    if isinstance(text, str):
        try:
            return text.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"{name}: the text {text!r} cannot be written in UTF-8 ({error.reason} at "
                             f"position {error.start})") from None
    return bytes(cast(bytes, text))


def _string_array_dates(array: npt.NDArray[Any], name: str) -> Dates:
    """A numpy array of str ('U', read as UTF-8) or bytes ('S') as date texts."""
    flat = array.ravel()
    return _text_dates(flat, array.shape, name, lambda i: flat[i].item())


def _object_dates(array: npt.NDArray[Any], name: str) -> Dates:
    """An array of Python objects: all dates (date, datetime, Timestamp,
    datetime64), all numbers (day numbers) or all texts (date texts), with
    missing values among them."""
    flat = array.ravel()
    pd = _pandas()
    if pd is not None and flat.size > 0:
        # Texts and missing values alone, as read_csv gives a column of dates:
        # told and turned into an array of texts by pandas' and numpy's own loops.
        kind = pd.api.types.infer_dtype(flat, skipna=True)
        if kind in ("string", "bytes"):
            filled = np.where(pd.isna(flat), "" if kind == "string" else b"", flat)
            return _string_array_dates(filled.astype("U" if kind == "string" else "S").reshape(array.shape), name)
    dates = numbers = texts = False
    zones = set()
    converted: List[Any] = []
    for element in flat:
        if _is_missing(element):
            converted.append(None)
        elif isinstance(element, (str, bytes)):
            texts = True
            converted.append(element)
        elif isinstance(element, (bool, np.bool_)):
            raise TypeError(f"{name}: holds a bool, not a date or a day number")
        elif isinstance(element, (int, float, np.integer, np.floating)):
            numbers = True
            converted.append(element)
        elif isinstance(element, _dt.datetime):
            dates = True
            zones.add(_zone_of(element, name))
            converted.append(np.datetime64(_wall_time(element), "us"))
        elif isinstance(element, _dt.date):
            dates = True
            zones.add(NAIVE)
            converted.append(np.datetime64(element, "D"))
        elif isinstance(element, np.datetime64):
            dates = True
            zones.add(NAIVE)
            converted.append(element)
        else:
            raise TypeError(f"{name}: holds a {_describe(element)}, not a date or a day number")
        if dates and numbers:
            raise TypeError(f"{name}: mixes dates and day numbers")
        if texts and (dates or numbers):
            raise TypeError(f"{name}: mixes date texts with {'dates' if dates else 'day numbers'}")
        if len(zones) > 1:
            raise TypeError(f"{name}: mixes dates with a time zone and dates without one")
    if texts:
        encoded = np.array([b"" if c is None else _encoded(c, name) for c in converted], dtype=bytes)
        return _text_dates(encoded, array.shape, name, lambda i: flat[i])
    if dates:
        # A datetime64 NaT or a date fills the array; the finest unit present wins.
        ticks = np.array([np.datetime64("NaT") if c is None else c for c in converted])
        if ticks.dtype.kind != "M":
            ticks = ticks.astype("datetime64[us]")
        result = _datetime64_array(ticks.reshape(array.shape), name)
        result.zone = zones.pop() if zones else None
        return result
    values = np.array([np.nan if c is None else _day_number(c, name) for c in converted], dtype=np.float64)
    return Dates(values.reshape(array.shape), DAY_NUMBER)


def _array_dates(array: npt.NDArray[Any], name: str) -> Dates:
    kind = array.dtype.kind
    if kind == "f":
        if array.dtype == np.float32:
            return Dates(array, FLOAT32_DAY_NUMBER)
        return Dates(array.astype(np.float64, copy=False), DAY_NUMBER)
    if kind in "iu":
        if array.dtype == np.int64:
            return Dates(array, INT64_DAY_NUMBER)
        return Dates(array.astype(np.float64), DAY_NUMBER)
    if kind == "M":
        return _datetime64_array(array, name)
    if kind == "O":
        return _object_dates(array, name)
    if kind in "US":
        return _string_array_dates(array, name)
    if kind == "m":
        raise TypeError(f"{name}: holds time spans (timedelta64), not dates")
    if kind == "b":
        raise TypeError(f"{name}: holds booleans, not dates or day numbers")
    raise TypeError(f"{name}: dtype {array.dtype} is not supported (use datetime64 or float day numbers)")


def _pandas_dates(value: Any, name: str) -> Dates:
    """A pandas Series, Index, Timestamp or NaT."""
    pd = _pandas()
    if value is pd.NaT or value is pd.NA:
        return Dates(np.array(np.nan), DAY_NUMBER)
    if isinstance(value, pd.Timestamp):
        wall: Any = _wall_time(value)  # a Timestamp still
        result = _datetime64_array(np.array(wall.to_datetime64()), name)
        result.zone = _zone_of(value, name)
        return result
    if isinstance(value, (pd.Series, pd.Index)):
        index = value.index if isinstance(value, pd.Series) else None
        dtype = value.dtype
        if isinstance(dtype, pd.DatetimeTZDtype):
            naive = value.dt.tz_localize(None) if isinstance(value, pd.Series) else value.tz_localize(None)
            dates = _datetime64_array(naive.to_numpy(), name)
            dates.zone = AWARE
        elif isinstance(dtype, pd.PeriodDtype):
            raise TypeError(f"{name}: holds periods, not dates (take their start_time or end_time)")
        elif isinstance(dtype, pd.StringDtype):
            dates = _object_dates(np.asarray(value.to_numpy(dtype=object, na_value=None)), name)
        elif (pd.api.types.is_extension_array_dtype(dtype) and pd.api.types.is_numeric_dtype(dtype)
              and not pd.api.types.is_bool_dtype(dtype)):
            dates = Dates(value.to_numpy(dtype=np.float64, na_value=np.nan), DAY_NUMBER)
        else:
            dates = _array_dates(np.asarray(value.to_numpy()), name)
        dates.index = index
        return dates
    raise TypeError(f"{name}: a {_describe(value)} is not a date or an array of dates")


def dates(value: object, name: str) -> Dates:
    """The date argument `value` as a Dates."""
    if value is None:
        return Dates(np.array(np.nan), DAY_NUMBER)
    if isinstance(value, np.ma.MaskedArray):
        data, mask = _unmasked(value)
        result = dates(data, name)
        if result.unit in (INT64_DAY_NUMBER, FLOAT32_DAY_NUMBER):
            result.values, result.unit = result.values.astype(np.float64), DAY_NUMBER
        missing = np.nan if result.unit == DAY_NUMBER else _NOT_A_TIME
        result.values = np.where(mask, missing, result.values)
        result.mask = mask
        return result
    if is_pandas(value):
        return _pandas_dates(value, name)
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: a bool is not a date or a day number")
    if isinstance(value, (str, bytes)):
        return _text_dates(np.array([_encoded(value, name)], dtype=bytes), (), name, lambda i: value)
    if isinstance(value, _dt.datetime):
        result = _datetime64_array(np.array(np.datetime64(_wall_time(value), "us")), name)
        result.zone = _zone_of(value, name)
        return result
    if isinstance(value, _dt.date):
        return _datetime64_array(np.array(np.datetime64(value, "D")), name)
    if isinstance(value, int):
        # A Python int of any size: numpy would hold a big one as an object.
        return Dates(np.array(_day_number(value, name)), DAY_NUMBER)
    if isinstance(value, (float, np.integer, np.floating, np.datetime64, np.timedelta64)):
        return _array_dates(np.asarray(value), name)
    try:
        array = np.asarray(value)
    except (ValueError, TypeError, OverflowError) as error:
        raise TypeError(f"{name}: cannot be read as an array of dates: {error}") from None
    return _array_dates(array, name)


class Bases:
    """The basis argument: `codes` (int64, per element) indexing `texts` (bytes),
    or no texts for a call without a basis; `index` when it came as a Series;
    `mask` when it came as a masked array (masked texts are missing here)."""

    __slots__ = ("codes", "texts", "index", "mask")

    def __init__(self, codes: npt.NDArray[np.int64], texts: List[bytes], index: Any = None) -> None:
        self.codes = codes
        self.texts = texts
        self.index = index
        self.mask: Optional[npt.NDArray[np.bool_]] = None


# A missing text: the host's missing character value is blank, which names no basis.
_MISSING_TEXT = b""


def _text(value: object, name: str) -> bytes:
    if isinstance(value, str):
        try:
            return value.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"{name}: the text {value!r} cannot be written in UTF-8 ({error.reason} at "
                             f"position {error.start})") from None
    if isinstance(value, bytes):
        return bytes(value)
    raise TypeError(f"{name}: a basis must be text, not {_describe(value)}")


def _object_bases(array: npt.NDArray[Any], name: str) -> Bases:
    flat = array.ravel()
    pd = _pandas()
    codes: Any
    if pd is not None:
        try:
            codes, uniques = pd.factorize(flat, use_na_sentinel=True)
        except TypeError:
            # An element that cannot be hashed, so not a text: named here.
            for element in flat:
                if not _is_missing(element) and not isinstance(element, (str, bytes)):
                    _text(element, name)
            raise TypeError(f"{name}: holds elements that are not texts") from None
        texts = [_text(u, name) for u in uniques]
    else:
        seen: "dict[object, int]" = {}
        codes = np.empty(flat.shape, dtype=np.int64)
        for i, element in enumerate(flat):
            if _is_missing(element):
                codes[i] = -1
                continue
            if not isinstance(element, (str, bytes)):
                _text(element, name)
            code = seen.get(element)
            if code is None:
                code = seen[element] = len(seen)
            codes[i] = code
        texts = [_text(u, name) for u in seen]
    codes = np.asarray(codes, dtype=np.int64)
    if (codes < 0).any():
        codes = np.where(codes < 0, len(texts), codes)
        texts.append(_MISSING_TEXT)
    return Bases(codes.reshape(array.shape), texts)


def _array_bases(array: npt.NDArray[Any], name: str) -> Bases:
    kind = array.dtype.kind
    if kind in "US":
        if array.ndim == 0:
            return Bases(np.zeros((), dtype=np.int64), [_text(array[()].item(), name)])
        # Factorised by hashing each element's bytes, not by sorting.
        flat = np.ascontiguousarray(array).ravel()
        codes, firsts = _pelo.factorize_texts(flat)
        texts = [_text(u, name) for u in flat[firsts].tolist()]
        return Bases(codes.reshape(array.shape), texts)
    if kind == "O":
        return _object_bases(array, name)
    raise TypeError(f"{name}: a basis must be text, not an array of {array.dtype}")


def bases(value: object, name: str = "basis") -> Bases:
    """The basis argument as a Bases; None gives no texts."""
    if value is None:
        return Bases(np.zeros((), dtype=np.int64), [])
    mask = None
    if isinstance(value, np.ma.MaskedArray):
        # Masked texts become missing ones: what is under the mask is not read.
        data, mask = _unmasked(value)
        if data.dtype.kind != "O" and mask.any():
            data = data.astype(object)
            data[mask] = None
        value = data
    given = _given_bases(value, name)
    given.mask = mask
    if not given.texts:
        # No element at all: a text still says that the call has a basis.
        given.texts = [_MISSING_TEXT]
    return given


def _given_bases(value: object, name: str) -> Bases:
    if isinstance(value, (str, bytes)):
        return Bases(np.zeros((), dtype=np.int64), [_text(value, name)])
    if is_pandas(value):
        pd = _pandas()
        if isinstance(value, (pd.Series, pd.Index)):
            index = value.index if isinstance(value, pd.Series) else None
            if isinstance(value.dtype, pd.CategoricalDtype):
                categories = value.cat.categories if isinstance(value, pd.Series) else value.categories
                texts = [_text(c, name) for c in categories]
                codes = np.asarray(value.cat.codes if isinstance(value, pd.Series) else value.codes, dtype=np.int64)
                if (codes < 0).any():
                    codes = np.where(codes < 0, len(texts), codes)
                    texts.append(_MISSING_TEXT)
                return Bases(codes, texts, index)
            result = _array_bases(np.asarray(value.to_numpy(dtype=object)), name)
            result.index = index
            return result
        raise TypeError(f"{name}: a basis must be text, not {_describe(value)}")
    try:
        # A list keeps its elements' types: numpy would turn numbers into text.
        array = value if isinstance(value, np.ndarray) else np.asarray(value, dtype=object)
    except (ValueError, TypeError) as error:
        raise TypeError(f"{name}: cannot be read as an array of texts: {error}") from None
    return _array_bases(array, name)
