"""pelo.dask on a cluster that loses a worker process while it evaluates: the
worker is killed (SIGKILL, from this process) in the middle of a partition, its
nanny starts a fresh process, Dask runs the lost tasks again, and the results
are still, bit for bit, those of pelo.yrdif and pelo.datdif in one process.

The cluster is two worker processes on the loopback interface. The worker to
be killed has pelo.dask's evaluation of a partition wrapped, in that process
only, so that its first partition is evaluated over and over (it is in the
modules' loop most of the time) after saying so in a file; the test kills it
then. Everything waits with a deadline, and faulthandler ends a hung run."""

import collections
import faulthandler
import os
import signal
import time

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

ROWS = 400_000
PARTITIONS = 16
BASES = ["30/360", "ACT/ACT", "act/360", "ACT/365", "AGE", "Actual", "bogus"]
DEADLINE = 120.0  # seconds for any one wait; the run takes a few


def _evaluate_until_killed(marker):
    """In the worker to be killed: wraps pelo.dask's evaluation of a partition
    so that the first one is evaluated again and again, after writing `marker`,
    until the process is killed (or, should no kill come, DEADLINE passes)."""
    import pelo.dask as worker_dask
    evaluate = worker_dask._evaluate

    def evaluate_until_killed(*arguments):
        result = evaluate(*arguments)
        if not os.path.exists(marker):
            with open(marker, "w") as file:
                file.write(str(os.getpid()))
            stop = time.monotonic() + DEADLINE
            while time.monotonic() < stop:
                evaluate(*arguments)
        return result

    worker_dask._evaluate = evaluate_until_killed
    return os.getpid()


def _processing_counts(dask_scheduler):
    """How many times each task was sent to a worker, from the scheduler's log."""
    counts = collections.Counter(str(entry[0]) for entry in dask_scheduler.transition_log
                                 if entry[2] == "processing")
    return dict(counts)


@pytest.fixture()
def frame():
    random = np.random.default_rng(21)
    start = random.integers(-3653 * 2, 3653 * 8, ROWS).astype("datetime64[D]").astype("datetime64[ns]")
    start[::997] = np.datetime64("NaT")
    return pd.DataFrame({
        "start": start,
        "end": random.uniform(-200_000, 6_600_000, ROWS),
        "basis": pd.Categorical(np.array(BASES)[random.integers(0, len(BASES), ROWS)]),
    })


def test_a_worker_killed_while_it_evaluates_costs_no_bit(frame, tmp_path):
    faulthandler.dump_traceback_later(4 * DEADLINE, exit=True)
    # A worker that asks the dead one for a result it held gives up after
    # this, rather than Dask's 30 seconds, and the scheduler has it computed again.
    connect = dask.config.set({"distributed.comm.timeouts.connect": "5s"})
    try:
        # The dashboard on a port of the system's choosing: None would mean the default
        # port, which another test's cluster may hold (then a socket is left open).
        with connect, LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   dashboard_address=":0") as cluster, Client(cluster) as client:
            client.wait_for_workers(2, timeout=DEADLINE)
            victim = sorted(client.scheduler_info()["workers"])[0]
            marker = str(tmp_path / "evaluating")
            victim_pid = client.run(_evaluate_until_killed, marker, workers=[victim])[victim]

            distributed = dd.from_pandas(frame, npartitions=PARTITIONS)
            years = pelo.dask.yrdif(distributed["start"], distributed["end"], distributed["basis"], threads=2)
            days = pelo.dask.datdif(da.from_array(frame["start"].to_numpy(), chunks=ROWS // PARTITIONS),
                                    da.from_array(frame["end"].to_numpy(), chunks=ROWS // PARTITIONS), "ACT/ACT")
            futures = client.compute([years, days])

            # The victim is in a partition's evaluation, in pelo's loop: kill it there.
            stop = time.monotonic() + DEADLINE
            while not os.path.exists(marker):
                assert time.monotonic() < stop, "the worker never began a partition"
                time.sleep(0.01)
            time.sleep(0.2)
            os.kill(victim_pid, signal.SIGKILL)

            got_years, got_days = client.gather(futures)
            for future in futures:
                future.result(timeout=DEADLINE)
            sent = client.run_on_scheduler(_processing_counts)
            # The killed worker's nanny starts a fresh process in its place.
            client.wait_for_workers(2, timeout=DEADLINE)
            pids = client.run(os.getpid)
    finally:
        faulthandler.cancel_dump_traceback_later()

    expected_years = pelo.yrdif(frame["start"], frame["end"], frame["basis"])
    assert got_years.index.equals(frame.index)
    assert np.array_equal(bits(got_years.to_numpy()), bits(expected_years.to_numpy()))
    assert np.array_equal(bits(got_days), bits(pelo.datdif(frame["start"].to_numpy(), frame["end"].to_numpy(),
                                                           "ACT/ACT")))
    assert (bits(got_years.to_numpy()) == pelo.MISSING_VALUE_BITS).sum() > 100

    # The killed process is gone and another took its place; the task it held,
    # at least, was sent to a worker again (and any result lost with it that
    # was still needed, perhaps more than once when a worker asked for it in vain).
    assert victim_pid not in pids.values() and len(pids) == 2
    rerun = {key: count for key, count in sent.items() if count > 1}
    assert rerun
    print(f"\n{len(sent)} tasks, {len(rerun)} sent to a worker again after the kill: {sorted(rerun.items())}; "
          f"workers now {sorted(pids.values())}, killed {victim_pid}")
