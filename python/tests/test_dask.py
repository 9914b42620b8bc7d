"""pelo.dask on a cluster of two worker processes: a million rows in eight or
more partitions, every bit equal to the single-process result."""

import os

import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import pelo
import pelo.dask
from conftest import bits

ROWS = 1_000_000
BASES = ["30/360", "ACT/ACT", "act/360", "ACT/365", "AGE", "Actual", "bogus"]


def _worker_binding():
    import pelo as worker_pelo
    return os.getpid(), worker_pelo.module_files()


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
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


def test_plain_arguments_are_refused():
    with pytest.raises(TypeError, match="no Dask collection"):
        pelo.dask.yrdif(0.0, 1.0)
