"""Shared helpers of the package's tests: bit patterns, and the reference, the
entry points called one row at a time through the reference host
(pelo_reference_rows), independent of the package's loop."""

import os
import subprocess

import numpy as np
import pytest

import pelo

# The tests run with every warning an error. One is left out, for the tests
# that start a distributed LocalCluster: distributed 2022.12 makes the
# cluster's Tornado IOLoop before starting it, which Tornado 6.2 deprecates
# (dask/distributed#6784; Tornado 6.3 no longer warns). Every LocalCluster
# warns so, whatever it is asked to compute.
CLUSTER_LOOP_WARNING = pytest.mark.filterwarnings(
    "ignore:make_current is deprecated; start the event loop first:DeprecationWarning:tornado.ioloop")

REFERENCE_ROWS = os.environ.get("PELO_REFERENCE_ROWS")
MODULE_FILES = dict(zip(("YRDIF", "DATDIF"), os.environ.get("PELO_MODULE_FILES", ":").split(":")))


def bits(values):
    """The 64-bit patterns of float64 values (a scalar gives an int)."""
    array = np.asarray(values, dtype=np.float64)
    patterns = array.view(np.uint64)
    return int(patterns) if array.shape == () else patterns


def _hex(text):
    return "-" if text is None else "x" + text.hex()


def reference(function, date1, date2, basis):
    """(bits, statuses) of one call per element, broadcast as numpy does.
    Dates are float day numbers; basis None (two arguments), a text or an array
    of texts (str or bytes)."""
    if not REFERENCE_ROWS:
        pytest.fail("PELO_REFERENCE_ROWS is not set: run the tests through ctest")
    date1 = np.asarray(date1, dtype=np.float64)
    date2 = np.asarray(date2, dtype=np.float64)
    texts = np.empty((), dtype=object) if basis is None else np.asarray(basis, dtype=object)
    shape = np.broadcast_shapes(date1.shape, date2.shape, texts.shape)
    rows = []
    for first, second, text in zip(np.broadcast_to(date1, shape).ravel().view(np.uint64),
                                    np.broadcast_to(date2, shape).ravel().view(np.uint64),
                                    np.broadcast_to(texts, shape).ravel()):
        if isinstance(text, str):
            text = text.encode("utf-8")
        rows.append(f"{int(first):016x} {int(second):016x} {_hex(text)}\n")
    done = subprocess.run([REFERENCE_ROWS, MODULE_FILES[function]], input="".join(rows), capture_output=True,
                          text=True, check=True)
    lines = done.stdout.split()
    result_bits = np.array([int(word, 16) for word in lines[0::2]], dtype=np.uint64).reshape(shape)
    statuses = np.array([int(word) for word in lines[1::2]], dtype=np.int32).reshape(shape)
    return result_bits, statuses


@pytest.fixture(scope="session")
def missing_bits():
    return pelo.MISSING_VALUE_BITS
