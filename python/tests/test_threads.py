"""Threads: the same bits for every thread count, and calls from several Python
threads at once (the loop runs with the GIL released)."""

import concurrent.futures

import numpy as np
import pytest

import pelo
from conftest import bits

BASES = np.array(["30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", "bogus"])


@pytest.fixture(scope="module")
def arrays():
    random = np.random.default_rng(99)
    count = 300_001  # enough for many runs of the loop's smallest share
    date1 = random.uniform(-140_000, 6_600_000, count)
    date1[::97] = np.nan
    date2 = date1 + random.integers(-5000, 5000, count)
    return date1, date2, BASES[random.integers(0, BASES.size, count)]


@pytest.mark.parametrize("function", [pelo.yrdif, pelo.datdif])
def test_every_thread_count_gives_the_same_bits(arrays, function):
    one, one_status = function(*arrays, status=True, threads=1)
    for threads in (2, 3, 8, None, -1, pelo.MAX_THREADS):
        results, statuses = function(*arrays, status=True, threads=threads)
        assert np.array_equal(bits(results), bits(one)), threads
        assert np.array_equal(statuses, one_status), threads


def test_a_column_against_a_long_row_gives_the_same_bits_on_every_thread_count():
    """The threads' runs of elements begin and end inside rows of the table."""
    column = np.array([[100.0], [5000.0], [np.nan], [21000.5]])
    row = np.arange(-70_001.0, 70_000.0) * 10.0
    one = pelo.datdif(column, row, "30/360", threads=1)
    for threads in (2, 3, 7):
        assert np.array_equal(bits(pelo.datdif(column, row, "30/360", threads=threads)), bits(one)), threads


def test_python_threads_call_at_the_same_time(arrays):
    date1, date2, bases = arrays
    expected = bits(pelo.yrdif(date1, date2, bases, threads=1))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        futures = [pool.submit(pelo.yrdif, date1, date2, bases, threads=2) for _ in range(8)]
        for future in futures:
            assert np.array_equal(bits(future.result()), expected)
