"""pelo.dask on a cluster of two worker processes: a million rows in eight or
more partitions, every bit equal to the single-process result; and, on one
process, Dask collections beside other arguments lined up as Dask's own
element-wise operations line them up, or refused when the graph is built; and
no form warns of anything."""

import os
import warnings

import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import pelo
import pelo.dask
from conftest import CLUSTER_LOOP_WARNING, bits

pytestmark = CLUSTER_LOOP_WARNING

ROWS = 1_000_000
BASES = ["30/360", "ACT/ACT", "act/360", "ACT/365", "AGE", "Actual", "bogus"]


def _worker_binding():
    import pelo as worker_pelo
    return os.getpid(), worker_pelo.module_files()


@pytest.fixture(scope="module")
def client():
    # The dashboard on a port of the system's choosing: None would mean the default
    # port, which another test's cluster may hold (then a socket is left open).
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster:
        with Client(cluster) as connected:
            yield connected


@pytest.fixture(scope="module")
def frame():
    random = np.random.default_rng(8)
    start = random.integers(-3653 * 2, 3653 * 8, ROWS).astype("datetime64[D]").astype("datetime64[ns]")
    start[::1013] = np.datetime64("NaT")
    return pd.DataFrame({
        "start": start,
        "end": random.uniform(-200_000, 6_600_000, ROWS),
        "basis": pd.Categorical(np.array(BASES)[random.integers(0, len(BASES), ROWS)]),
    }, index=pd.RangeIndex(ROWS) * 2)


def test_each_worker_process_binds_its_own_modules(client):
    bindings = client.run(_worker_binding)
    pids = {pid for pid, _ in bindings.values()}
    assert len(pids) == 2 and os.getpid() not in pids
    assert all(files == pelo.module_files() for _, files in bindings.values())


def test_dataframe_columns_match_one_process(client, frame):
    distributed = dd.from_pandas(frame, npartitions=8)
    assert distributed.npartitions >= 8
    years = pelo.dask.yrdif(distributed["start"], distributed["end"], distributed["basis"], name="years")
    days = pelo.dask.datdif(distributed["start"], distributed["end"], "ACT/ACT")
    ages = pelo.dask.yrdif(distributed["start"], distributed["end"])
    got_years, got_days, got_ages = client.compute([years, days, ages], sync=True)

    expected_years = pelo.yrdif(frame["start"], frame["end"], frame["basis"])
    assert got_years.name == "years" and got_years.index.equals(frame.index)
    assert np.array_equal(bits(got_years.to_numpy()), bits(expected_years.to_numpy()))
    assert np.array_equal(bits(got_days.to_numpy()),
                          bits(pelo.datdif(frame["start"], frame["end"], "ACT/ACT").to_numpy()))
    assert np.array_equal(bits(got_ages.to_numpy()), bits(pelo.yrdif(frame["start"], frame["end"]).to_numpy()))
    # The sample holds missing results, and they crossed the cluster bit for bit.
    assert (bits(got_years.to_numpy()) == pelo.MISSING_VALUE_BITS).sum() > 1000


def test_dask_arrays_broadcast_and_match_one_process(client, frame):
    start = da.from_array(frame["start"].to_numpy(), chunks=ROWS // 10)
    end = da.from_array(frame["end"].to_numpy(), chunks=ROWS // 8)
    bases = da.from_array(np.array(BASES[:4], dtype=object).reshape(4, 1), chunks=(2, 1))
    result = pelo.dask.datdif(start[:1000], end[:1000], bases)
    assert result.shape == (4, 1000)
    whole = pelo.dask.yrdif(start, end, "30/360")
    assert whole.npartitions >= 8
    got_small, got_whole = client.compute([result, whole], sync=True)
    expected_small = pelo.datdif(frame["start"].to_numpy()[:1000], frame["end"].to_numpy()[:1000],
                                 np.array(BASES[:4]).reshape(4, 1))
    assert np.array_equal(bits(got_small), bits(expected_small))
    assert np.array_equal(bits(got_whole), bits(pelo.yrdif(frame["start"].to_numpy(), frame["end"].to_numpy(),
                                                           "30/360")))


def test_through_modules_gives_the_same_bits_in_both_forms(client, frame):
    # Each element through the modules' entry points, in frames and in arrays:
    # the bits of the column evaluation, statuses too.
    part = frame.iloc[:20000]
    distributed = dd.from_pandas(part, npartitions=3)
    start = da.from_array(part["start"].to_numpy(), chunks=7000)
    end = da.from_array(part["end"].to_numpy(), chunks=7000)
    for through in (False, True):
        years, statuses = pelo.dask.yrdif(distributed["start"], distributed["end"], distributed["basis"],
                                          status=True, through_modules=through)
        days = pelo.dask.datdif(start, end, "ACT/ACT", through_modules=through)
        got_years, got_statuses, got_days = client.compute([years, statuses, days], sync=True)
        expected_years, expected_statuses = pelo.yrdif(part["start"], part["end"], part["basis"], status=True)
        assert np.array_equal(bits(got_years.to_numpy()), bits(expected_years.to_numpy()))
        assert np.array_equal(got_statuses.to_numpy(), expected_statuses.to_numpy())
        assert np.array_equal(bits(got_days), bits(pelo.datdif(part["start"].to_numpy(), part["end"].to_numpy(),
                                                                "ACT/ACT")))
    with pytest.raises(TypeError, match="through_modules"):
        pelo.dask.yrdif(start, end, through_modules="yes")


def test_plain_arguments_are_refused():
    with pytest.raises(TypeError, match="no Dask collection"):
        pelo.dask.yrdif(0.0, 1.0)


def _computed(*collections):
    # On the cluster of the tests above while it stands, else in this process.
    return dask.compute(*collections)


DAYS = np.linspace(-2000.0, 30000.0, 1000)
CHUNKED = da.from_array(DAYS, chunks=100)
UNKNOWN = CHUNKED[CHUNKED > 5000.0]  # chunks of sizes Dask does not know
BASES_1000 = [BASES[k % len(BASES)] for k in range(1000)]
TEXTS = dd.from_pandas(pd.Series(["2019-01-15", "2020-01-31 18:00", None, "2021-01-01"], name="text"), npartitions=2)
LOANS = pd.DataFrame({"start": DAYS[:8], "end": DAYS[-8:]}, index=pd.Index(DAYS[100:108], name="due"))
FRAME = dd.from_pandas(LOANS, npartitions=2)


def _form(collection):
    """What a Dask result is, values aside: its collection type, its chunks or
    its number of partitions, its name, and what it computes to."""
    (computed,) = _computed(collection)
    if isinstance(collection, da.Array):
        return [type(collection).__name__, collection.chunks, type(computed).__name__]
    return [type(collection).__name__, collection.npartitions, collection.name, type(computed).__name__,
            computed.name]


# Each case: pelo.dask's result and the eager result it must equal, bit for bit;
# and the same containers in Dask's own element-wise subtraction, whose form
# pelo.dask's result must have.
ALIGNED = [
    ("Dask array and a numpy array of its length",
     lambda: pelo.dask.yrdif(CHUNKED, DAYS[::-1], "ACT/ACT"), lambda: pelo.yrdif(DAYS, DAYS[::-1], "ACT/ACT"),
     lambda: CHUNKED - DAYS[::-1]),
    ("Dask array and a list of 1,000 basis texts",
     lambda: pelo.dask.datdif(CHUNKED, 21000.0, BASES_1000), lambda: pelo.datdif(DAYS, 21000.0, BASES_1000),
     lambda: CHUNKED - DAYS),
    ("Dask array against a numpy column",
     lambda: pelo.dask.yrdif(CHUNKED, DAYS[:3, None]), lambda: pelo.yrdif(DAYS, DAYS[:3, None]),
     lambda: CHUNKED - DAYS[:3, None]),
    ("Dask array of unknown chunks and one date",
     lambda: pelo.dask.yrdif(UNKNOWN, np.datetime64("2020-02-29"), "AGE"),
     lambda: pelo.yrdif(DAYS[DAYS > 5000.0], np.datetime64("2020-02-29"), "AGE"), lambda: UNKNOWN - 1.0),
    ("Dask arrays of unknown chunks alike",
     lambda: pelo.dask.yrdif(UNKNOWN, UNKNOWN + 400.0, ["ACT/360"]),
     lambda: pelo.yrdif(DAYS[DAYS > 5000.0], DAYS[DAYS > 5000.0] + 400.0, ["ACT/360"]), lambda: UNKNOWN - UNKNOWN),
    ("Dask array and a masked numpy array",
     lambda: pelo.dask.yrdif(CHUNKED, np.ma.masked_array(DAYS, mask=DAYS > 9000.0)),
     lambda: pelo.yrdif(DAYS, np.ma.masked_array(DAYS, mask=DAYS > 9000.0)),
     lambda: CHUNKED - np.ma.masked_array(DAYS, mask=DAYS > 9000.0)),
    ("Dask Series of one frame",
     lambda: pelo.dask.yrdif(FRAME["start"], FRAME["end"], "30/360"),
     lambda: pelo.yrdif(LOANS["start"], LOANS["end"], "30/360"), lambda: FRAME["start"] - FRAME["end"]),
    ("Dask Series of one name",
     lambda: pelo.dask.yrdif(FRAME["start"], FRAME["end"].rename("start")),
     lambda: pelo.yrdif(LOANS["start"], LOANS["end"].rename("start")),
     lambda: FRAME["start"] - FRAME["end"].rename("start")),
    ("Dask Series and a pandas Series, aligned on the index",
     lambda: pelo.dask.yrdif(FRAME["start"], LOANS["end"].iloc[::-1], "ACT/ACT"),
     lambda: pelo.yrdif(LOANS["start"], LOANS["end"], "ACT/ACT"), lambda: FRAME["start"] - LOANS["end"].iloc[::-1]),
    ("Dask Series and a Dask array of a chunk per partition",
     lambda: pelo.dask.yrdif(FRAME["start"], da.from_array(DAYS[-8:], chunks=4)),
     lambda: pelo.yrdif(LOANS["start"], DAYS[-8:]), lambda: FRAME["start"] - da.from_array(DAYS[-8:], chunks=4)),
    ("Dask Index alone",
     lambda: pelo.dask.yrdif(FRAME.index, 21000.0, "ACT/ACT"),
     lambda: pd.Index(pelo.yrdif(LOANS.index, 21000.0, "ACT/ACT"), name="due"), lambda: FRAME.index - 21000.0),
    ("Dask Index and a Dask Series",
     lambda: pelo.dask.yrdif(FRAME.index, FRAME["end"]), lambda: pelo.yrdif(LOANS.index, LOANS["end"]),
     lambda: FRAME["end"] - FRAME.index),
    # pelo.yrdif and pelo.datdif given a Dask collection evaluate it as pelo.dask does: lazily.
    ("Dask Series given to pelo.yrdif",
     lambda: pelo.yrdif(FRAME["start"], FRAME["end"], "30/360"),
     lambda: pelo.yrdif(LOANS["start"], LOANS["end"], "30/360"), lambda: FRAME["start"] - FRAME["end"]),
    ("Dask array given to pelo.datdif",
     lambda: pelo.datdif(21000.0, CHUNKED, BASES_1000), lambda: pelo.datdif(21000.0, DAYS, BASES_1000),
     lambda: CHUNKED - DAYS),
    ("Dask Series of date texts",
     lambda: pelo.yrdif(TEXTS, TEXTS.str.replace("01-", "07-", regex=False), "ACT/365"),
     lambda: pelo.yrdif(TEXTS.compute(), TEXTS.compute().str.replace("01-", "07-", regex=False), "ACT/365"),
     lambda: TEXTS + TEXTS),
]


@pytest.mark.parametrize("ours, eager, theirs", [case[1:] for case in ALIGNED], ids=[case[0] for case in ALIGNED])
def test_other_arguments_line_up_as_in_dasks_own_operations(ours, eager, theirs):
    result = ours()
    assert _form(result) == _form(theirs())
    if isinstance(result, dd.Index):
        # Where Dask maps the divisions through its operation, these results
        # say nothing of their order.
        assert not result.known_divisions
    (computed,) = _computed(result)
    expected = eager()
    if isinstance(expected, (pd.Series, pd.Index)):
        assert computed.index.equals(expected.index) if isinstance(expected, pd.Series) else True
        computed, expected = computed.to_numpy(), expected.to_numpy()
    assert np.array_equal(np.ma.getmaskarray(computed), np.ma.getmaskarray(expected))
    assert np.array_equal(bits(np.ma.getdata(computed)), bits(np.ma.getdata(expected)))


def test_statuses_come_with_the_results():
    for results, statuses, (expected, expected_statuses) in [
        (*pelo.dask.datdif(CHUNKED, 21000.0, BASES_1000, status=True),
         pelo.datdif(DAYS, 21000.0, BASES_1000, status=True)),
        (*pelo.dask.yrdif(FRAME["start"], FRAME["end"], "bogus", name="years", status=True),
         pelo.yrdif(LOANS["start"], LOANS["end"], "bogus", status=True)),
    ]:
        got, got_statuses = _computed(results, statuses)
        assert type(got) is type(expected) and type(got_statuses) is type(expected_statuses)
        assert np.array_equal(bits(np.asarray(got)), bits(np.asarray(expected)))
        assert np.array_equal(np.asarray(got_statuses), np.asarray(expected_statuses))
    assert got.name == got_statuses.name == "years"


# Every form pelo.dask builds, with and without the statuses.
FORMS = [
    ("Dask arrays", lambda status: pelo.dask.datdif(CHUNKED, 21000.0, BASES_1000, status=status)),
    ("Dask arrays of unknown chunks", lambda status: pelo.dask.yrdif(UNKNOWN, UNKNOWN + 400.0, status=status)),
    ("Dask array and a masked array",
     lambda status: pelo.dask.yrdif(CHUNKED, np.ma.masked_array(DAYS, mask=DAYS > 9000.0), status=status)),
    ("Dask Series", lambda status: pelo.dask.yrdif(FRAME["start"], FRAME["end"], "ACT/ACT", status=status)),
    ("Dask Series and a pandas Series",
     lambda status: pelo.dask.datdif(FRAME["start"], LOANS["end"].iloc[::-1], "30/360", status=status)),
    ("Dask Index", lambda status: pelo.dask.yrdif(FRAME.index, 21000.0, status=status)),
]


def _key_names(collections):
    return [sorted({key[0] for key in dask.core.flatten(collection.__dask_keys__())}) for collection in collections]


@pytest.mark.parametrize("status", [False, True], ids=["results", "statuses"])
@pytest.mark.parametrize("build", [case[1] for case in FORMS], ids=[case[0] for case in FORMS])
def test_no_form_warns_and_its_keys_are_stable(build, status):
    """Building and computing the graph warns of nothing (computed here, in
    this thread, where the filter is); the same call names the same keys, and
    the results and the statuses have keys of their own."""
    with warnings.catch_warnings(), dask.config.set(scheduler="sync"):
        warnings.simplefilter("error")
        built, again = build(status), build(status)
        dask.compute(built)
    built, again = (built, again) if status else ((built,), (again,))
    names = _key_names(built)
    assert names == _key_names(again)
    assert all(len(one) == 1 for one in names) and len({one[0] for one in names}) == len(names)


# What cannot line up, or what no partition could take, refused when the graph
# is built; Dask's own subtraction refuses the first three alike.
REFUSED = [
    ("unknown chunks beside an array of 3", lambda: pelo.dask.yrdif(UNKNOWN, DAYS[:3]), ValueError,
     r"date1 \(\?,\) and date2 \(3,\)"),
    ("an array of another length", lambda: pelo.dask.yrdif(CHUNKED, 0.0, np.array(BASES_1000[:999])), ValueError,
     r"date1 \(1000,\) and basis \(999,\)"),
    ("a numpy array beside a Dask Series", lambda: pelo.dask.yrdif(FRAME["start"], DAYS[:8]), ValueError,
     r"date2: 8 values beside date1 \(a Dask Series\)"),
    ("a Dask array of other chunks beside a Dask Series",
     lambda: pelo.dask.yrdif(FRAME["start"], da.from_array(DAYS[:8], chunks=2)), ValueError, "date2 .* date1"),
    ("a zoned Dask Series beside naive dates",
     lambda: pelo.dask.yrdif(dd.from_pandas(pd.Series(pd.date_range("2020-01-01", periods=4, tz="UTC")), 2),
                             np.datetime64("2021-01-01")), TypeError, "date1 and date2"),
    ("a Dask Series of booleans as dates",
     lambda: pelo.dask.yrdif(dd.from_pandas(pd.Series([True] * 4), 2), 0.0), TypeError, "date1"),
    ("a Dask array of numbers as bases", lambda: pelo.dask.yrdif(CHUNKED, 0.0, CHUNKED), TypeError, "basis"),
    ("a whole Dask DataFrame", lambda: pelo.dask.yrdif(FRAME, 0.0), TypeError, "date1"),
    ("out beside a Dask collection", lambda: pelo.yrdif(CHUNKED, 0.0, out=np.empty(1000)), TypeError,
     "^out: a Dask collection's results are computed later"),
    ("too many threads", lambda: pelo.dask.yrdif(CHUNKED, 0.0, threads=pelo.MAX_THREADS + 1), ValueError, "threads"),
    ("status as text", lambda: pelo.dask.yrdif(CHUNKED, 0.0, status="yes"), TypeError, "status"),
    ("a name that is no name", lambda: pelo.dask.yrdif(FRAME["start"], 0.0, name=["x"]), TypeError, "name"),
    ("DATDIF without a basis", lambda: pelo.dask.datdif(FRAME["start"], 0.0, None), TypeError,
     "^basis: DATDIF takes 3 arguments, not 2$"),
]


@pytest.mark.parametrize("call, error, names", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_what_cannot_line_up_is_refused_when_the_graph_is_built(call, error, names):
    with pytest.raises(error, match=names):
        call()
