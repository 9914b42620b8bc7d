"""Ctrl-C during a long call: a process sent SIGINT while the element loop runs
on two threads stops it and raises KeyboardInterrupt, and `out` holds some of
the results, each the element's own, and not the others."""

import os
import select
import signal
import subprocess
import sys
import time

# 60 million pairs (a 60,000 x 1,000 table), written into `out`, which starts
# as a NaN pattern no result has. A second thread says when the first result
# is written, while the main thread is in the loop without the GIL.
CHILD = r"""
import threading, time
import numpy as np
import pelo

UNWRITTEN = 0x7FF4DEADBEEF0001
starts = np.linspace(-130000.0, 6500000.0, 60000)[:, None]
ends = np.linspace(0.0, 40000.0, 1000)
out = np.full((60000, 1000), UNWRITTEN, dtype=np.uint64).view(np.float64)
patterns = out.view(np.uint64).ravel()

def tell_when_running():
    while patterns[0] == UNWRITTEN:
        time.sleep(0.001)
    print("running", flush=True)

threading.Thread(target=tell_when_running, daemon=True).start()
try:
    pelo.yrdif(starts, ends, "ACT/ACT", threads=2, out=out)
except KeyboardInterrupt:
    written = np.flatnonzero(patterns != UNWRITTEN)
    sample = written[:: max(1, written.size // 100000)]
    expected = pelo.yrdif(starts[sample // 1000, 0], ends[sample % 1000], "ACT/ACT")
    same = bool(np.array_equal(patterns[sample], expected.view(np.uint64)))
    print("KeyboardInterrupt", written.size, patterns.size, same, flush=True)
else:
    print("completed", flush=True)
"""

# Bounds on a hang, not on speed: the machine may be busy with other work.
START_SECONDS = 120
STOP_SECONDS = 10


def test_ctrl_c_stops_a_long_call_and_raises_keyboard_interrupt():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ.copy())
    try:
        ready, _, _ = select.select([child.stdout], [], [], START_SECONDS)
        assert ready, f"the loop did not start within {START_SECONDS} s"
        line = child.stdout.readline().strip()
        assert line == "running", f"{line!r}: {child.stderr.read()}"
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        output, errors = child.communicate(timeout=STOP_SECONDS)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, errors
    words = output.split()
    assert words[0] == "KeyboardInterrupt", f"{output!r} {waited:.1f} s after the signal"
    written, total, same = int(words[1]), int(words[2]), words[3]
    assert 0 < written < total, f"{written} of {total} results written"
    assert same == "True", "a result written before the interruption is not the element's own"
