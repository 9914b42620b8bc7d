"""explain: the working of one call of YRDIF or DATDIF, as the host layer
works it out (the day-count core's own evaluation, traced step by step, and
checked bit for bit against the module's result), in the package's terms."""

import html
import json
import struct
import warnings
from typing import Any, Dict, List, Optional

from . import _api, _convert, _pelo


def _describe(value: object) -> str:
    return type(value).__name__


def _one_date(value: object, name: str) -> _convert.Dates:
    """One date, converted as yrdif and datdif convert dates."""
    converted = _convert.dates(value, name)
    if converted.index is not None or converted.values.shape != ():
        raise TypeError(f"{name}: explain works out one call: give one date, not {_describe(value)} of shape "
                        f"{converted.values.shape}")
    if converted.mask is not None and bool(converted.mask):
        raise ValueError(f"{name}: is masked: a masked element is never evaluated, so there is no working to show")
    return converted


def _basis_text(value: object) -> Optional[bytes]:
    if value is None:
        return None
    if isinstance(value, (str, bytes)):
        return _convert._text(value, "basis")
    raise TypeError(f"basis: explain works out one call: give one text or None, not {_describe(value)}")


def _bits_value(bits: str) -> float:
    """The double of a bit pattern written 0x...: the missing value keeps its bits."""
    value: float = struct.unpack("<d", struct.pack("<Q", int(bits, 16)))[0]
    return value


class Explanation:
    """The working of one call: how its result came about, step by step.

    ``result`` and ``status`` are what the working arrives at (the missing
    value with its exact bits when the result is missing), ``steps`` the steps
    as dicts (``step``, ``title``, ``lines``, ``facts``), ``agrees`` whether the
    module's entry point gave the same bits and status. ``str()`` gives the
    working as text, ``to_json()`` as the JSON document every host gives for
    the same call, ``to_svg()`` as a picture; in a notebook it shows as the
    picture, with the text in a block that opens.
    """

    __slots__ = ("_document", "_text", "_svg", "_data")

    def __init__(self, document: str, text: str, svg: str) -> None:
        self._document = document
        self._text = text
        self._svg = svg
        self._data: Dict[str, Any] = json.loads(document)

    @property
    def function(self) -> str:
        return str(self._data["function"])

    @property
    def result(self) -> float:
        return _bits_value(self._data["result"]["bits"])

    @property
    def status(self) -> int:
        return int(self._data["result"]["status"])

    @property
    def module_result(self) -> float:
        return _bits_value(self._data["module_result"]["bits"])

    @property
    def steps(self) -> List[Dict[str, Any]]:
        steps: List[Dict[str, Any]] = json.loads(self._document)["steps"]  # a copy the caller may change
        return steps

    @property
    def agrees(self) -> bool:
        return bool(self._data["agrees"])

    def to_json(self) -> str:
        return self._document

    def to_svg(self) -> str:
        return self._svg

    def __str__(self) -> str:
        return self._text

    def __repr__(self) -> str:
        heading = self._text.split("\n", 1)[0]
        return f"<Explanation of {heading}: {self._data['result']['text']} (status {self.status})>"

    def _repr_html_(self) -> str:
        # The picture first, without its XML declaration, inline in the page;
        # the text, which says the picture's arithmetic again, in a block the
        # reader opens.
        picture = self._svg.split("?>", 1)[1].lstrip() if self._svg.startswith("<?xml") else self._svg
        return (f"{picture}<details><summary>The working as text</summary>\n"
                f"<pre>{html.escape(self._text)}</pre></details>\n")


def explain(function: str, date1: object, date2: object, basis: Optional[object] = None) -> Explanation:
    """The working of one call of YRDIF or DATDIF: how its result comes about.

    Parameters
    ----------
    function : str
        'YRDIF' or 'DATDIF' (in any case).
    date1, date2 : date-like
        One date each, as :func:`yrdif` reads dates (``datetime.date``,
        ``datetime.datetime``, numpy ``datetime64``, pandas ``Timestamp``, a
        host day number; ``None``, ``NaN`` and ``NaT`` are missing).
    basis : str, optional
        The basis text; without it, YRDIF's two-argument call (the age basis).

    Returns
    -------
    Explanation

    Raises
    ------
    TypeError
        A date or a basis that is not one date or one text; DATDIF without a
        basis (as :func:`datdif`).
    ValueError
        A function other than YRDIF and DATDIF.

    Examples
    --------
    >>> import datetime, pelo
    >>> working = pelo.explain("YRDIF", datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360")
    >>> working.result, working.status, working.agrees
    (1.5333333333333334, 0, True)
    >>> [step["step"] for step in working.steps]
    ['dates', 'basis', 'order', 'calendar', 'actual_days', 'result']
    """
    if not isinstance(function, str):
        raise TypeError(f"function: expected 'YRDIF' or 'DATDIF', not {_describe(function)}")
    first = _one_date(date1, "date1")
    second = _one_date(date2, "date2")
    if {first.zone, second.zone} == {_convert.AWARE, _convert.NAIVE}:
        raise TypeError("date1 and date2: one has a time zone and the other has none; pandas refuses to subtract "
                        "such dates, and so does this (localize the naive one, or drop the zone of the other)")
    document, text, svg = _pelo.explain(function, float(_api._date_values(first)[()]),
                                        float(_api._date_values(second)[()]), _basis_text(basis))
    working = Explanation(document, text, svg)
    if not working.agrees:
        warnings.warn("pelo.explain: MISMATCH: the working disagrees with the module's result, so it is wrong",
                      RuntimeWarning, stacklevel=2)
    return working
