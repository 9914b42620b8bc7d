"""pelo.explain: the host layer's working of one call, reached with the dates
the package reads. The document, the text and the picture are fnhost's for the
same date values; the package's part is reading one date and one text, the
Explanation's attributes, and its errors."""

import datetime
import os
import subprocess
import xml.etree.ElementTree as ElementTree

import numpy as np
import pandas as pd
import pytest

import pelo
from conftest import bits

FNHOST = os.environ.get("PELO_FNHOST")


def fnhost_explain(form, *call):
    run = subprocess.run([FNHOST, "explain", *([form] if form else []), *call], capture_output=True, check=True)
    return run.stdout.decode("utf-8")


# The same date value as the package takes it in each of its forms, and as
# fnhost is given it: a whole day as its date, a moment as its date and time
# of day, so that the headings of the two are the same too.
DATES = [
    (datetime.date(2019, 1, 15), "2019-01-15"),
    (pd.Timestamp("2019-01-15"), "2019-01-15"),
    (datetime.datetime(2019, 1, 15, 18, 0), "2019-01-15 18:00"),
    (np.datetime64("2019-01-15T06:00", "m"), "2019-01-15 06:00"),
    (pd.Timestamp("2019-01-15 12:00"), "2019-01-15 12:00"),
    (21564.25, "2019-01-15 06:00"),
    (None, "."),
    (np.datetime64("NaT"), "."),
]


@pytest.mark.skipif(FNHOST is None, reason="the build has no fnhost")
@pytest.mark.parametrize("date, text", DATES, ids=[text for _, text in DATES])
def test_a_date_in_any_form_gives_fnhosts_working(date, text):
    for function, basis in (("YRDIF", "ACT/ACT"), ("YRDIF", None), ("DATDIF", "30/360")):
        call = [function, text, "2020-07-20"] + ([basis] if basis else [])
        working = pelo.explain(function, date, datetime.date(2020, 7, 20), basis)
        assert working.to_json() == fnhost_explain("--json", *call)
        assert working.to_svg() == fnhost_explain("--svg", *call)
        assert str(working) == fnhost_explain(None, *call)


def test_the_attributes_are_the_workings():
    working = pelo.explain("YRDIF", datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360")
    assert (working.function, working.result, working.status, working.agrees) == ("YRDIF", 1.5333333333333334, 0, True)
    assert bits(working.result) == bits(pelo.yrdif(datetime.date(2019, 1, 15), datetime.date(2020, 7, 20), "ACT/360"))
    assert [step["step"] for step in working.steps] == ["dates", "basis", "order", "calendar", "actual_days",
                                                         "result"]
    assert working.steps[4]["facts"]["days"] == 552
    # steps is a copy: changing it changes nothing.
    working.steps.clear()
    assert len(working.steps) == 6
    assert str(working).startswith('YRDIF(2019-01-15, 2020-07-20, "ACT/360") in module pelomane\n')

    # A missing result: the host's missing value, its bits exact, and its status.
    missing = pelo.explain("datdif", datetime.date(2019, 1, 1), datetime.date(2020, 1, 1), "AGE")
    assert bits(missing.result) == pelo.MISSING_VALUE_BITS
    assert missing.status == pelo.STATUS_INVALID_ARGUMENT and missing.agrees
    assert missing.steps[-1]["facts"]["reason"] == "the basis text names no basis"


def test_a_notebook_shows_the_picture_and_the_text_in_a_block_that_opens():
    working = pelo.explain("YRDIF", datetime.date(2000, 2, 29), datetime.date(2004, 3, 1))
    page = working._repr_html_()
    assert page.startswith("<svg ")
    assert "<?xml" not in page
    picture, text = page.split("<details>", 1)
    root = ElementTree.fromstring(picture)
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert text.startswith("<summary>The working as text</summary>\n"
                           "<pre>YRDIF(2000-02-29, 2004-03-01) in module pelomane\n")
    assert text.endswith("</pre></details>\n")
    # The text is escaped for the page: the quotes of a basis text stay text.
    quoted = pelo.explain("YRDIF", 0.0, 1.0, "<ACT/ACT>")._repr_html_()
    assert "<pre>YRDIF(1960-01-01, 1960-01-02, &quot;&lt;ACT/ACT&gt;&quot;)" in quoted


def test_the_heading_shows_moments_as_dates_and_times_of_day():
    working = pelo.explain("YRDIF", datetime.datetime(2019, 1, 15, 18, 0), pd.Timestamp("2020-07-20 06:30:15.5"),
                           "ACT/ACT")
    assert str(working).startswith('YRDIF(2019-01-15 18:00, 2020-07-20 06:30:15.5, "ACT/ACT") in module')
    assert "<title>YRDIF(2019-01-15 18:00, 2020-07-20 06:30:15.5, " in working.to_svg()


@pytest.mark.parametrize("call, error, words", [
    (("DATDIF", 0.0, 1.0), TypeError, "DATDIF takes 3 arguments, not 2"),
    (("INTCK", 0.0, 1.0), ValueError, 'explain knows YRDIF and DATDIF, not "INTCK"'),
    ((b"YRDIF", 0.0, 1.0), TypeError, "function: expected 'YRDIF' or 'DATDIF', not bytes"),
    (("YRDIF", [0.0, 1.0], 1.0), TypeError, "date1: explain works out one call: give one date"),
    (("YRDIF", 0.0, pd.Series([1.0])), TypeError, "date2: explain works out one call: give one date"),
    (("YRDIF", 0.0, "2020-01-32"), ValueError, "date2: '2020-01-32' is not a date of the calendar"),
    (("YRDIF", np.ma.masked_array(0.0, mask=True), 1.0), ValueError, "date1: is masked"),
    (("YRDIF", 0.0, 1.0, ["ACT/ACT"]), TypeError, "basis: explain works out one call: give one text or None"),
    (("YRDIF", pd.Timestamp("2019-01-15", tz="UTC"), datetime.date(2020, 1, 1)), TypeError, "one has a time zone"),
])
def test_what_is_not_one_call_is_refused(call, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        pelo.explain(*call)
