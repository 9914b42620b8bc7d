#!/usr/bin/python3
"""Speed of the Python package pelo over ten million pairs of dates, per basis:
against the entry point called in a C++ loop through the reference host
(bench/entry_loop.cpp, one thread), against itself on two threads, against
hand-vectorised numpy code for the same convention, and against a Python loop
over QuantLib's Python bindings (Debian's quantlib-python).

    PYTHONPATH=build/python /usr/bin/python3 bench/pelo_bench.py --build build [--write docs/performance.md]

Every figure is the best of --repeats runs, in nanoseconds per pair. With
--write the table replaces the section between the "pelo-bench" markers of
the given file (or is appended to it). Nothing here is a test: timings are not
checked, only printed.
"""

import argparse
import os
import platform
import subprocess
import sys
import tempfile
import time

import numpy as np

import pelo

try:
    import QuantLib as ql
except ImportError:  # the peer column is then left empty
    ql = None

BEGIN = "<!-- pelo-bench: written by bench/pelo_bench.py -->"
END = "<!-- /pelo-bench -->"
EPOCH = 3653  # 1970-01-01 as a host day number
QL_SERIAL_OF_DAY_0 = 21916  # QuantLib's serial number of 1960-01-01


# Hand-vectorised numpy code for each convention, from datetime64[D] arrays: the
# fastest form we found of each rule (whole-array operations, no Python loop).

def _breakdown(days):
    years = days.astype("datetime64[Y]")
    months = days.astype("datetime64[M]")
    year = years.astype(np.int64) + 1970
    month = months.astype(np.int64) % 12 + 1
    day = (days - months.astype("datetime64[D]")).astype(np.int64) + 1
    return year, month, day


def _is_leap(year):
    return (year % 4 == 0) & ((year % 100 != 0) | (year % 400 == 0))


def _ordered(a, b):
    return np.minimum(a, b), np.maximum(a, b), np.where(a > b, -1.0, 1.0)


def numpy_days_30_360(a, b):
    start, end, sign = _ordered(a, b)
    y1, m1, d1 = _breakdown(start)
    y2, m2, d2 = _breakdown(end)
    last_feb1 = (m1 == 2) & (d1 == 28 + _is_leap(y1))
    last_feb2 = (m2 == 2) & (d2 == 28 + _is_leap(y2))
    d2 = np.where(last_feb1 & last_feb2, 30, d2)
    d1 = np.where(last_feb1, 30, d1)
    d2 = np.where((d2 == 31) & (d1 >= 30), 30, d2)
    d1 = np.where(d1 == 31, 30, d1)
    return sign * (360 * (y2 - y1) + 30 * (m2 - m1) + (d2 - d1))


def numpy_yrdif_30_360(a, b):
    return numpy_days_30_360(a, b) / 360.0


def numpy_actual_days(a, b):
    return (b - a).astype(np.float64)


def numpy_act_360(a, b):
    return (b - a).astype(np.float64) / 360.0


def numpy_act_365(a, b):
    return (b - a).astype(np.float64) / 365.0


def _leap_days_before(days):
    """Days in leap years from 0001-01-01 to the date."""
    year, _, _ = _breakdown(days)
    previous = year - 1
    leap_years = previous // 4 - previous // 100 + previous // 400
    into_year = (days - days.astype("datetime64[Y]").astype("datetime64[D]")).astype(np.int64)
    return 366 * leap_years + np.where(_is_leap(year), into_year, 0)


def numpy_act_act(a, b):
    start, end, sign = _ordered(a, b)
    total = (end - start).astype(np.int64)
    leap = _leap_days_before(end) - _leap_days_before(start)
    return sign * ((total - leap) / 365.0 + leap / 366.0)


def numpy_age(a, b):
    start, end, sign = _ordered(a, b)
    y1, _, _ = _breakdown(start)
    y2, _, _ = _breakdown(end)

    def common_year_number(days, year):
        ordinal = (days - days.astype("datetime64[Y]").astype("datetime64[D]")).astype(np.int64) + 1
        return ordinal - (_is_leap(year) & (ordinal >= 60))

    return sign * ((y2 - y1) + (common_year_number(end, y2) - common_year_number(start, y1)) / 365.0)


def _ql_counter(kind):
    if ql is None:
        return None
    return {"30/360": lambda: ql.Thirty360(ql.Thirty360.USA), "ACT/ACT": lambda: ql.ActualActual(ql.ActualActual.ISDA),
            "ACT/360": ql.Actual360, "ACT/365": ql.Actual365Fixed}[kind]()


CASES = [
    # (function, basis, numpy code, QuantLib counter and method)
    ("YRDIF", "30/360", numpy_yrdif_30_360, ("30/360", "yearFraction")),
    ("YRDIF", "ACT/ACT", numpy_act_act, ("ACT/ACT", "yearFraction")),
    ("YRDIF", "ACT/360", numpy_act_360, ("ACT/360", "yearFraction")),
    ("YRDIF", "ACT/365", numpy_act_365, ("ACT/365", "yearFraction")),
    ("YRDIF", "AGE", numpy_age, None),
    ("DATDIF", "30/360", numpy_days_30_360, ("30/360", "dayCount")),
    ("DATDIF", "ACT/ACT", numpy_actual_days, ("ACT/365", "dayCount")),
]


def best_time(run, repeats, clock=time.process_time):
    """The best of `repeats` runs, in seconds of processor time by default (the
    machine is shared: another program's work must not count), or of `clock`."""
    best = float("inf")
    for _ in range(repeats):
        start = clock()
        run()
        best = min(best, clock() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build directory (for bench/entry_loop)")
    parser.add_argument("--pairs", type=int, default=10_000_000)
    parser.add_argument("--peer-pairs", type=int, default=200_000, help="pairs timed through QuantLib")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--write", metavar="FILE", help="put the table into this Markdown file")
    options = parser.parse_args()

    entry_loop = os.path.join(options.build, "bench", "entry_loop")
    if not os.access(entry_loop, os.X_OK):
        sys.exit(f"pelo_bench: {entry_loop} not built (a Release build with benchmarks)")
    if ql is None:
        print("pelo_bench: QuantLib's Python bindings not found (Debian's quantlib-python): no peer column",
              file=sys.stderr)

    # Whole day numbers from 1901 to 2100 in either order, seeded.
    random = np.random.default_rng(20261214)
    low, high = -21549, 51500  # 1901-01-01 and 2100-12-31
    first = random.integers(low, high, options.pairs).astype(np.float64)
    second = random.integers(low, high, options.pairs).astype(np.float64)
    first_dates = (first - EPOCH).astype(np.int64).astype("datetime64[D]")
    second_dates = (second - EPOCH).astype(np.int64).astype("datetime64[D]")
    threads_available = len(os.sched_getaffinity(0))

    rows = []
    with tempfile.TemporaryDirectory() as work:
        first_file, second_file = os.path.join(work, "first"), os.path.join(work, "second")
        first.tofile(first_file)
        second.tofile(second_file)
        for function, basis, numpy_code, peer in CASES:
            name = f"{function} {basis}"
            module = pelo.module_files()[function]
            evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
            per_pair = 1e9 / options.pairs
            # The C++ loop and pelo on one thread take turns, so that a change in
            # the machine's load weighs on both alike.
            loop_ns = one = reused = float("inf")
            out = np.zeros(options.pairs)
            for _ in range(options.repeats):
                done = subprocess.run([entry_loop, module, basis, first_file, second_file, "1"],
                                      capture_output=True, text=True, check=True)
                loop_ns = min(loop_ns, float(done.stdout.split()[0]))
                one = min(one, best_time(lambda: evaluate(first, second, basis, threads=1), 1) * per_pair)
                reused = min(reused, best_time(lambda: evaluate(first, second, basis, threads=1, out=out), 1)
                             * per_pair)
            # The speed-up of two threads is a matter of wall time.
            one_wall = best_time(lambda: evaluate(first, second, basis, threads=1), options.repeats,
                                 time.perf_counter) * per_pair
            two_wall = best_time(lambda: evaluate(first, second, basis, threads=2), options.repeats,
                                 time.perf_counter) * per_pair
            dates = best_time(lambda: evaluate(first_dates, second_dates, basis, threads=1), options.repeats) * per_pair
            numpy_ns = best_time(lambda: numpy_code(first_dates, second_dates), options.repeats) * per_pair

            ours = evaluate(first, second, basis, threads=1)
            theirs = numpy_code(first_dates, second_dates)
            agree = np.mean(ours.view(np.uint64) == np.asarray(theirs, dtype=np.float64).view(np.uint64))

            peer_ns = None
            if peer is not None and ql is not None:
                counter = _ql_counter(peer[0])
                method = getattr(counter, peer[1])
                serials1 = (first[:options.peer_pairs] + QL_SERIAL_OF_DAY_0).astype(int).tolist()
                serials2 = (second[:options.peer_pairs] + QL_SERIAL_OF_DAY_0).astype(int).tolist()
                Date = ql.Date

                def peer_loop():
                    return [method(Date(a), Date(b)) for a, b in zip(serials1, serials2)]

                peer_ns = best_time(peer_loop, max(1, options.repeats // 2)) * 1e9 / options.peer_pairs
            rows.append((name, loop_ns, one, reused, one_wall, two_wall, dates, numpy_ns, agree, peer_ns))
            print(f"{name}: C++ loop {loop_ns:.1f}, pelo {one:.1f} (x{one / loop_ns:.2f}), out= {reused:.1f} "
                  f"(x{reused / loop_ns:.2f}), wall 1 thread "
                  f"{one_wall:.1f}, 2 threads {two_wall:.1f} (x{one_wall / two_wall:.2f}), numpy {numpy_ns:.1f}, "
                  f"QuantLib {peer_ns}", file=sys.stderr)

    table = render(rows, options, threads_available)
    print(table)
    if options.write:
        write_section(options.write, table)


def render(rows, options, threads_available):
    lines = [
        BEGIN,
        "## The Python package",
        "",
        f"Written by `bench/pelo_bench.py` from one run: {options.pairs:,} seeded pairs of whole day numbers "
        "from 1901 to 2100 in either order, the best of "
        f"{options.repeats} runs, in ns of processor time per pair except where it says wall "
        f"({platform.machine()}, {threads_available} processors shared with other builds and tests, "
        f"load average {os.getloadavg()[0]:.1f} at the end of the run: single figures move by 10 to 20 %, "
        "and the wall-time speed-up of two threads needs the second processor free). To run it again: "
        "`PYTHONPATH=build/python /usr/bin/python3 bench/pelo_bench.py --build build --write docs/performance.md` "
        "(a Release build; `scripts/install-deps --bench` installs QuantLib's Python bindings).",
        "",
        "- **C++ loop**: the entry point called in a plain C++ loop through the reference host, one thread "
        "(`bench/entry_loop.cpp`: one call layout, two dates set per pair, result bits stored).",
        "- **pelo 1**: `pelo.yrdif`/`pelo.datdif` on float64 day-number arrays with `threads=1`, a new output "
        "array each time (its first touch included); **out=**: the same writing into one array given as `out=`; "
        "the C++ loop and these two take turns; **pelo D**: the same from `datetime64[D]` arrays; **speed-up**: wall time with "
        "`threads=1` over wall time with `threads=2`.",
        "- **numpy**: hand-vectorised numpy code for the same convention from `datetime64[D]` arrays "
        "(in `bench/pelo_bench.py`: ACT/360 and ACT/365 from `datetime64` differences, 30/360, actual/actual "
        "and age from numpy's year, month and day breakdown); **same bits**: the share of its results that "
        "equal the module's bit for bit.",
        f"- **QuantLib**: a Python loop over Debian's `quantlib-python` ({options.peer_pairs:,} pairs; a `Date` "
        "from each serial number, then `yearFraction` or `dayCount`); no age convention there.",
        "",
        "| case | C++ loop | pelo 1 | × C++ loop | out= | × C++ loop | wall 1 thread | wall 2 threads | speed-up "
        "| pelo D | numpy | pelo 1 vs numpy | same bits | QuantLib | × faster than QuantLib |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for name, loop_ns, one, reused, one_wall, two_wall, dates, numpy_ns, agree, peer_ns in rows:
        peer = "–" if peer_ns is None else f"{peer_ns:.0f}"
        peer_ratio = "–" if peer_ns is None else f"{peer_ns / one:.0f}"
        faster = f"{numpy_ns / one:.2f}× faster" if numpy_ns >= one else f"{one / numpy_ns:.2f}× slower"
        lines.append(f"| {name} | {loop_ns:.1f} | {one:.1f} | {one / loop_ns:.2f} | {reused:.1f} "
                     f"| {reused / loop_ns:.2f} | {one_wall:.1f} | {two_wall:.1f} "
                     f"| {one_wall / two_wall:.2f} | {dates:.1f} | {numpy_ns:.1f} | {faster} | {agree:.1%} | {peer} "
                     f"| {peer_ratio} |")
    lines += ["", *summary(rows), END]
    return "\n".join(lines) + "\n"


def summary(rows):
    """What the run says about the speed goals, in words."""
    cost = [one / loop_ns for _, loop_ns, one, *_ in rows]
    cost_out = [reused / loop_ns for _, loop_ns, _, reused, *_ in rows]
    speed_up = [one_wall / two_wall for _, _, _, _, one_wall, two_wall, *_ in rows]
    peer = [(name, peer_ns / one) for name, _, one, *_, peer_ns in rows if peer_ns is not None]
    numpy_faster = [(r[0], r[2] / r[7]) for r in rows if r[7] < r[2]]
    pelo_faster = [(r[0], r[7] / r[2]) for r in rows if r[7] >= r[2]]
    text = [
        f"- Per pair, pelo on one thread costs {min(cost):.2f} to {max(cost):.2f} times the C++ loop with a new "
        f"output array, {min(cost_out):.2f} to {max(cost_out):.2f} times writing into `out=` (the goal: at most "
        "1.15; a new array's first touch costs about 1.5 ns per element here, more when memory is short).",
        f"- Two threads against one, in wall time: {min(speed_up):.2f} to {max(speed_up):.2f} times as fast "
        "(the goal: 1.7; it needs the machine's second processor free, which it was not if the load average "
        "above is over 1).",
    ]
    if peer:
        short = [f"{name} ({ratio:.0f}×)" for name, ratio in peer if ratio < 50]
        text.append(f"- Against a Python loop over QuantLib: {min(r for _, r in peer):.0f} to "
                    f"{max(r for _, r in peer):.0f} times as fast (the goal: 50)"
                    + (f"; short of it: {', '.join(short)}." if short else "."))
    if pelo_faster:
        text.append("- pelo is faster than the numpy code on " + ", ".join(
            f"{name} ({ratio:.1f}×)" for name, ratio in pelo_faster) + ".")
    if numpy_faster:
        text.append("- numpy is faster on " + ", ".join(f"{name} ({ratio:.1f}×)" for name, ratio in numpy_faster)
                    + ": a difference of two `datetime64` arrays is one subtraction per pair, where every "
                    "evaluation through a module reads its basis text and breaks both dates down through the host.")
    return text


def write_section(path, table):
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    if BEGIN in text and END in text:
        before, rest = text.split(BEGIN, 1)
        after = rest.split(END, 1)[1].lstrip("\n")
        text = before + table + ("\n" + after if after else "")
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + table
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
