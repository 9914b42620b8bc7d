#!/usr/bin/python3
"""Speed of the Python package pelo over ten million fresh random pairs of
dates, per function and basis, beside the fastest hand-written numpy code we
found that gives the same bits, on one thread and on several.

    PYTHONPATH=build/python /usr/bin/python3 bench/pelo_bench.py --build build [--write docs/performance.md]
    PYTHONPATH=build/python /usr/bin/python3 bench/pelo_bench.py --check-only --pairs 5000 --check-pairs 5000

Before anything is timed, every numpy form is compared bit for bit with the
modules' results (pelo with through_modules=True) on three sets of pairs of
whole day numbers: the timed pairs (1901 to 2100, either order), pairs over
the whole usable range (1582 to 20000) and every pair, both orders, of the
month-end days of eleven years (with 28 February of their leap years and the
30th of their months of 31 days). A form that differs on any of them is not
timed: the report gives the share that differs instead of a figure. pelo's own column evaluation is compared with the
modules likewise. With --check-only only these comparisons run, and the exit
status says whether every one held (the ctest python_bench_bits).

Figures are the best of --repeats runs, in nanoseconds per pair: processor
time on one thread (the machine is shared, and another program's work must
not count), wall time for the thread scaling. With --write the report
replaces the section between the "pelo-bench" markers of the given file (or
is appended to it). Nothing here is a test of speed: timings are printed,
never checked.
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

import doc_section

BEGIN = "<!-- pelo-bench: written by bench/pelo_bench.py -->"
END = "<!-- /pelo-bench -->"
EPOCH = 3653  # 1970-01-01, datetime64's day 0, as a host day number (day 0 is 1960-01-01)
DAYS_1901_2100 = (-21549, 51500)  # 1901-01-01 and 2100-12-31
USABLE_DAYS = (-138061, 6589335)  # 1582-01-01 and 20000-12-26, the reference host's usable dates
MONTH_END_YEARS = (1900, 1904, 1999, 2000, 2001, 2003, 2004, 2023, 2024, 2100, 2400)

# -----------------------------------------------------------------------------
# Hand-written numpy, one form per case, each the fastest we found that gives
# the modules' bits on whole day numbers. Each takes two arrays of float64 host
# day numbers or two of datetime64[D].
#
# The calendar rules need the year, month and day of each date, and numpy's
# own breakdown (casts to datetime64[Y] and [M]) costs about 30 ns per element
# and per cast. The forms break down only the days of the span the dates cover
# (about 73,000 days for 1901 to 2100, whatever the number of pairs), turn each
# day into the few numbers its rule needs, and gather those per pair with
# `take`; the gathers and the arithmetic run block by block, so that the
# temporaries stay in the cache. The cost of the tables is part of every
# figure; it grows with the span, not with the pairs.

BLOCK = 1 << 16


def _calendar(days):
    """Year, month, day and day of the year of datetime64 day counts (int64)."""
    dates = days.astype("datetime64[D]")
    years = dates.astype("datetime64[Y]")
    months = dates.astype("datetime64[M]")
    year = years.astype(np.int64) + 1970
    month = months.astype(np.int64) % 12 + 1
    day = (dates - months).astype(np.int64) + 1
    ordinal = (dates - years).astype(np.int64) + 1
    return year, month, day, ordinal


def _is_leap(year):
    return (year % 4 == 0) & ((year % 100 != 0) | (year % 400 == 0))


def _leap_year_count(year):
    """Differences give the leap years y with a < y <= b."""
    return year // 4 - year // 100 + year // 400


def _blocked(a, b, tables_of, kernel):
    """The tables of the days from the earliest date to the latest, then
    kernel(tables, i, j, out) block by block, i and j the pairs' days as
    indices into the tables."""
    if a.dtype.kind == "M":
        a, b, shift = a.view(np.int64), b.view(np.int64), 0
    else:
        shift = EPOCH
    low = int(min(a.min(), b.min()))
    high = int(max(a.max(), b.max()))
    tables = tables_of(np.arange(low - shift, high - shift + 1))
    out = np.empty(a.shape)
    size = min(len(a), BLOCK)
    first, second = np.empty(size, np.intp), np.empty(size, np.intp)
    for start in range(0, len(a), BLOCK):
        stop = min(start + BLOCK, len(a))
        i = np.subtract(a[start:stop], low, out=first[:stop - start], casting="unsafe")
        j = np.subtract(b[start:stop], low, out=second[:stop - start], casting="unsafe")
        kernel(tables, i, j, out[start:stop])
    return out


# 30/360 (US): the count is 360 * (y2 - y1) + 30 * (m2 - m1) + d2' - d1', the
# days adjusted in four steps (both last of February: d2 becomes 30; start last
# of February: d1 becomes 30; d2 31 and d1 now 30 or 31: d2 becomes 30; d1 31:
# d1 becomes 30). The start's adjustment depends on the start alone, the end's
# on the end and on what step 3 sees of the start. Per day, as a start: its
# serial with the adjusted day, and its kind s (2 last of February, 1 the 30th
# or 31st, 0 otherwise); as an end: its serial with the day as given, and its
# kind e (1 the 31st, 2 and 3 the 28th and 29th as last of February, 0
# otherwise). Each packs into one int32 as serial * 4 + kind, and a table of the
# twelve kinds of pair gives the end day's correction (d - 30 where it is set to
# 30), so that a pair costs two gathers from the span's tables and one from that.

def _tables_30_360(days):
    year, month, day, _ = _calendar(days)
    last_of_february = (month == 2) & (day == 28 + _is_leap(year))
    serial = 360 * year + 30 * month
    start = serial + np.where(last_of_february | (day == 31), 30, day)
    start_kind = np.where(last_of_february, 2, np.where(day >= 30, 1, 0))
    end_kind = np.where(last_of_february, day - 26, np.where(day == 31, 1, 0))
    correction = np.zeros(16, np.int32)
    for s in range(3):
        correction[4 * s + 1] = 1 if s >= 1 else 0  # the 31st, after a start of 30, 31 or the last of February
        correction[4 * s + 2] = -2 if s == 2 else 0  # 28 February, both last of February
        correction[4 * s + 3] = -1 if s == 2 else 0  # 29 February likewise
    return (4 * start + start_kind).astype(np.int32), (4 * (serial + day) + end_kind).astype(np.int32), correction


def _count_30_360(tables, i, j):
    starts, ends, correction = tables
    start, end = starts.take(i), ends.take(j)
    kinds = start & 3
    kinds <<= 2
    kinds |= end & 3
    start >>= 2
    end >>= 2
    end -= start
    end -= correction.take(kinds)
    return end


def numpy_yrdif_30_360(a, b):
    """YRDIF counts from date 1 to date 2 as given, whichever is later: the
    month-end steps see date 1 as the start, so that reversing a pair does not
    always negate the result (15 January to 31 March is 76 days, 31 March to
    15 January -75)."""
    def kernel(tables, i, j, out):
        np.divide(_count_30_360(tables, i, j), 360.0, out=out)
    return _blocked(a, b, _tables_30_360, kernel)


def numpy_datdif_30_360(a, b):
    """DATDIF counts from the earlier date and negates the whole count (in
    integers: a zero count stays a positive zero)."""
    def kernel(tables, i, j, out):
        count = _count_30_360(tables, np.minimum(i, j), np.maximum(i, j))
        negate = np.greater(i, j).astype(np.int32)
        np.negative(negate, out=negate)
        count ^= negate
        count -= negate
        out[...] = count
    return _blocked(a, b, _tables_30_360, kernel)


# Actual/actual: the days of the span in leap years are L = D[end] - D[start],
# D the days in leap years from 1 January of year 1 to the day; the year
# fraction is (total - L) / 365 + L / 366. Both quotients round alike for
# either sign, so the pair need not be ordered: a reversed pair gives the exact
# negation, and a pair of equal days a positive zero.

def _tables_act_act(days):
    year, _, _, ordinal = _calendar(days)
    return (366 * _leap_year_count(year - 1) + np.where(_is_leap(year), ordinal - 1, 0)).astype(np.float64),


def numpy_yrdif_act_act(a, b):
    def kernel(tables, i, j, out):
        leap_days, = tables
        leap = leap_days.take(j)
        leap -= leap_days.take(i)
        total = np.subtract(j, i, dtype=np.float64)
        total -= leap
        total /= 365.0
        leap /= 366.0
        np.add(total, leap, out=out)
    return _blocked(a, b, _tables_act_act, kernel)


# Age: from the earlier date to the later, an end point in a leap year is moved
# out of it (the start a year back, the end a year on, 29 February becoming 28
# February), e counting the moves; then the actual/actual fraction of the moved
# dates less e, with the sign of the order. The moved dates lie in common
# years, so the span's leap days are 366 per leap year strictly between their
# years (W, a whole number, which is L / 366 exactly) and its common days are
# 365 * (y2' - y1' - W) + n2 - n1 (n the day of a common year). The result is
# (common / 365 + W - e) * sign, rounded in that order, as the module does.

def _tables_age(days):
    year, _, _, ordinal = _calendar(days)
    leap = _is_leap(year)
    day_of_common_year = ordinal - (leap & (ordinal >= 60))
    start_year, end_year = year - leap, year + leap
    start_leap_years, end_leap_years = _leap_year_count(start_year), _leap_year_count(end_year - 1)
    start_common = 365 * (start_year - start_leap_years) + day_of_common_year
    end_common = 365 * (end_year - end_leap_years) + day_of_common_year
    return (start_common.astype(np.float64), end_common.astype(np.float64), start_leap_years.astype(np.float64),
            end_leap_years.astype(np.float64), leap.astype(np.float64))


def numpy_yrdif_age(a, b):
    def kernel(tables, i, j, out):
        start_common, end_common, start_leap_years, end_leap_years, moved = tables
        earlier, later = np.minimum(i, j), np.maximum(i, j)
        value = end_common.take(later)
        value -= start_common.take(earlier)
        value /= 365.0
        whole = end_leap_years.take(later)
        whole -= start_leap_years.take(earlier)
        value += whole
        moves = moved.take(later)
        moves += moved.take(earlier)
        value -= moves
        np.multiply(value, np.where(i > j, -1.0, 1.0), out=out)
    return _blocked(a, b, _tables_age, kernel)


# The actual counts of two whole day numbers are their difference: one
# subtraction, then the division (in float64 from float days; from datetime64,
# the int64 difference written straight into a float64 array).

def _difference(a, b):
    if a.dtype.kind == "M":
        out = np.empty(a.shape)
        return np.subtract(b.view(np.int64), a.view(np.int64), out=out, casting="unsafe")
    return np.subtract(b, a)


def numpy_act_360(a, b):
    out = _difference(a, b)
    out /= 360.0
    return out


def numpy_act_365(a, b):
    out = _difference(a, b)
    out /= 365.0
    return out


def numpy_actual_days(a, b):
    return _difference(a, b)


# (function, basis, numpy form, the speed goal for pelo on one thread)
CASES = [
    ("YRDIF", "30/360", numpy_yrdif_30_360, "1.3× faster than on e5bc876: 18.9 / 19.0 → 14.5 / 14.6 ns"),
    ("YRDIF", "ACT/ACT", numpy_yrdif_act_act, "1.3× faster than on e5bc876: 37.1 / 37.4 → 28.5 / 28.8 ns"),
    ("YRDIF", "ACT/360", numpy_act_360, "pelo ÷ numpy at most 2"),
    ("YRDIF", "ACT/365", numpy_act_365, "pelo ÷ numpy at most 2"),
    ("YRDIF", "AGE", numpy_yrdif_age, "1.3× faster than on e5bc876: 38.6 / 38.8 → 29.7 / 29.8 ns"),
    ("DATDIF", "30/360", numpy_datdif_30_360, "none set"),
    ("DATDIF", "ACT/ACT", numpy_actual_days, "pelo ÷ numpy at most 2"),
]
THREAD_GOAL = "speed-up at least 0.9 × threads up to 6 threads"


def case_name(function, basis):
    return f"{function} {basis}" + (" (actual)" if function == "DATDIF" and basis == "ACT/ACT" else "")


def evaluator(function):
    return pelo.yrdif if function == "YRDIF" else pelo.datdif


# -----------------------------------------------------------------------------
# The pairs.

def to_datetime64(days):
    return (days - EPOCH).astype(np.int64).astype("datetime64[D]")


def random_pairs(random, count, low, high):
    """Pairs of whole day numbers drawn uniformly from low..high, as float64."""
    return (random.integers(low, high + 1, count).astype(np.float64),
            random.integers(low, high + 1, count).astype(np.float64))


def month_end_pairs():
    """Every pair, both orders and each day with itself, of the last days of
    the months of MONTH_END_YEARS, 28 February of their leap years and the 30th
    of their months of 31 days (so that a reversed pair of 30/360 count zero,
    31 January and 30 January, is among them)."""
    days = []
    for year in MONTH_END_YEARS:
        firsts = np.arange(np.datetime64(f"{year}-02"), np.datetime64(f"{year + 1}-02"), dtype="datetime64[M]")
        last_days = firsts.astype("datetime64[D]") - 1
        days.extend(last_days)
        days.extend(day - 1 for day in last_days if (day - day.astype("datetime64[M]")).astype(int) == 30)
        if _is_leap(year):
            days.append(np.datetime64(f"{year}-02-28"))
    numbers = np.array(days, dtype="datetime64[D]").astype(np.int64).astype(np.float64) + EPOCH
    first, second = np.meshgrid(numbers, numbers)
    return first.ravel().copy(), second.ravel().copy()


# -----------------------------------------------------------------------------
# Bit-equality, before anything is timed.

def differing_share(values, reference):
    return float(np.mean(np.asarray(values, dtype=np.float64).view(np.uint64) != reference.view(np.uint64)))


def check_bits(check_sets):
    """For every case: the share of each set's results that differ from the
    modules', per form (numpy from float days, numpy from datetime64, pelo's
    column evaluation from float days and from datetime64)."""
    found = {}
    for function, basis, numpy_form, _ in CASES:
        evaluate = evaluator(function)
        shares = {"numpy float": {}, "numpy datetime64": {}, "pelo float": {}, "pelo datetime64": {}}
        for set_name, (first, second) in check_sets.items():
            first_dates, second_dates = to_datetime64(first), to_datetime64(second)
            reference = evaluate(first, second, basis, through_modules=True)
            shares["numpy float"][set_name] = differing_share(numpy_form(first, second), reference)
            shares["numpy datetime64"][set_name] = differing_share(numpy_form(first_dates, second_dates), reference)
            shares["pelo float"][set_name] = differing_share(evaluate(first, second, basis), reference)
            shares["pelo datetime64"][set_name] = differing_share(evaluate(first_dates, second_dates, basis), reference)
        found[(function, basis)] = shares
    return found


def differences(shares):
    """'' when every set agrees, else which sets differ and by how much."""
    return ", ".join(f"{share:.3%} of ({name})" for name, share in shares.items() if share > 0)


# -----------------------------------------------------------------------------
# Timing.

def best_times(runs, repeats, clock):
    """The best time of each run over `repeats` rounds, the runs taking turns
    so that a change in the machine's load weighs on all alike."""
    best = {name: float("inf") for name in runs}
    for _ in range(repeats):
        for name, run in runs.items():
            start = clock()
            run()
            best[name] = min(best[name], clock() - start)
    return best


def thread_counts():
    available = min(len(os.sched_getaffinity(0)), pelo.MAX_THREADS)
    return sorted({count for count in (1, 2, 4, 6) if count <= available} | {available})


def time_case(function, basis, numpy_form, bits, pairs, files, entry_loop, repeats):
    first, second, first_dates, second_dates = pairs
    evaluate = evaluator(function)
    per_pair = 1e9 / len(first)
    runs = {
        "pelo float": lambda: evaluate(first, second, basis, threads=1),
        "pelo datetime64": lambda: evaluate(first_dates, second_dates, basis, threads=1),
        "modules": lambda: evaluate(first, second, basis, threads=1, through_modules=True),
    }
    if not differences(bits["numpy float"]):
        runs["numpy float"] = lambda: numpy_form(first, second)
    if not differences(bits["numpy datetime64"]):
        runs["numpy datetime64"] = lambda: numpy_form(first_dates, second_dates)
    loop = []
    if entry_loop is not None:
        module = pelo.module_files()[function]

        def run_loop():
            done = subprocess.run([entry_loop, module, basis, *files, "1"], capture_output=True, text=True, check=True)
            loop.append(float(done.stdout.split()[0]))
        runs["C++ loop"] = run_loop
    times = {name: seconds * per_pair for name, seconds in best_times(runs, repeats, time.process_time).items()}
    if loop:
        times["C++ loop"] = min(loop)  # its own count of processor time, without the start of the program
    walls = best_times({count: (lambda count=count: evaluate(first, second, basis, threads=count))
                        for count in thread_counts()}, repeats, time.perf_counter)
    times["wall"] = {count: seconds * per_pair for count, seconds in walls.items()}
    return times


# -----------------------------------------------------------------------------
# The report.

def render(results, bits, options, set_sizes, load_before):
    processors = len(os.sched_getaffinity(0))
    counts = thread_counts()
    all_equal = not any(differences(shares) for case in bits.values() for shares in case.values())
    lines = [
        BEGIN,
        "## The Python package",
        "",
        f"Written by `bench/pelo_bench.py` from one run on {platform.machine()}, {processors} processors available "
        f"to the run ({os.cpu_count()} in the machine), shared with other work: load average {load_before:.1f} at "
        f"the start and {os.getloadavg()[0]:.1f} at the end of the run. {options.pairs:,} fresh random pairs of whole "
        "day numbers from 1901 to 2100 in either order (seed "
        f"{options.seed}), as float64 day numbers and as `datetime64[D]`; every figure the best of {options.repeats} "
        "runs taking turns, in ns per pair. To run it again: "
        "`PYTHONPATH=build/python /usr/bin/python3 bench/pelo_bench.py --build build --write docs/performance.md` "
        "(a Release build with benchmarks).",
        "",
        "- **pelo**: `pelo.yrdif` / `pelo.datdif` with `threads=1`, a new result array each time, from float64 day "
        "numbers and from `datetime64[D]`; **through the modules**: the same from float days with "
        "`through_modules=True` (each element a call of the module's entry point); **C++ loop**: the entry point "
        "called in a plain C++ loop through the reference host (`bench/entry_loop.cpp`, results into an array "
        "made beforehand). Processor time.",
        "- **numpy**: the hand-written numpy form of `bench/pelo_bench.py` for the case, from float days and from "
        "`datetime64[D]`, processor time. The calendar cases break down only the days of the span the dates "
        "cover (numpy's own `datetime64[Y]` and `[M]` casts), derive per day the few numbers the rule needs, and "
        "gather them per pair with `take`, block by block; the actual counts are one subtraction and the division. "
        "The forms take whole day numbers of usable dates only, and their tables cost per day of the span (about "
        "73,000 days here), so that over a wide span and few pairs they lose their lead. "
        "Every form, and pelo's own evaluation from both kinds of input, was first "
        + ("found bit-equal to" if all_equal else "compared bit for bit with")
        + " the modules (`.view(np.uint64)`) on the timed pairs "
        f"(a, {set_sizes['a']:,}), on {set_sizes['b']:,} random pairs over the usable range 1582-01-01 to "
        f"20000-12-26 (b) and on all {set_sizes['c']:,} ordered pairs of the month-end days, 28 February of leap "
        f"years and the 30th of months of 31 days of {', '.join(map(str, MONTH_END_YEARS))} (c)"
        + ("." if all_equal else "; where one differed, the table gives the share instead of a figure (a numpy "
           "form that differs is not timed)."),
        "- **goal**: the speed goal set for pelo on one thread (from float days / `datetime64[D]` where two "
        "figures), beside the ratio, as it was set; e5bc876's figures were measured on the same kind of pairs.",
        "",
        "| case | pelo, float days | pelo, datetime64 | through the modules | C++ loop | numpy, float days "
        "| numpy, datetime64 | pelo ÷ numpy (float / datetime64) | goal |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---|",
    ]
    for function, basis, _, goal in CASES:
        times = results[(function, basis)]
        shares = bits[(function, basis)]

        def figure(name, kind=None):
            if kind is not None and differences(shares[kind]):
                return f"differs on {differences(shares[kind])}"
            return f"{times[name]:.1f}" if name in times else "–"

        ratios = []
        for kind in ("float", "datetime64"):
            numpy_time = times.get(f"numpy {kind}")
            ratios.append(f"{times[f'pelo {kind}'] / numpy_time:.2f}" if numpy_time else "–")
        lines.append(f"| {case_name(function, basis)} | {figure('pelo float', 'pelo float')} "
                     f"| {figure('pelo datetime64', 'pelo datetime64')} | {figure('modules')} | {figure('C++ loop')} "
                     f"| {figure('numpy float', 'numpy float')} | {figure('numpy datetime64', 'numpy datetime64')} "
                     f"| {' / '.join(ratios)} | {goal} |")
    lines += [
        "",
        f"Threads: wall time of pelo from float days with `threads` = {', '.join(map(str, counts))}, ns per pair; "
        "speed-up is the time on one thread over the time on n, efficiency the speed-up over n. The goal set: "
        f"{THREAD_GOAL}.",
        "",
        "| case | " + " | ".join(f"{count} thread{'s' if count > 1 else ''}" for count in counts) + " | "
        + " | ".join(f"speed-up, efficiency at {count}" for count in counts[1:]) + " |",
        "|---|" + "---:|" * (2 * len(counts) - 1),
    ]
    for function, basis, _, _ in CASES:
        wall = results[(function, basis)]["wall"]
        cells = [f"{wall[count]:.2f}" for count in counts]
        cells += [f"{wall[1] / wall[count]:.2f}, {wall[1] / wall[count] / count:.2f}" for count in counts[1:]]
        lines.append(f"| {case_name(function, basis)} | " + " | ".join(cells) + " |")
    lines += ["", END]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build directory (for bench/entry_loop)")
    parser.add_argument("--pairs", type=int, default=10_000_000, help="pairs timed, and checked as set (a)")
    parser.add_argument("--check-pairs", type=int, default=2_000_000, help="pairs over the usable range, set (b)")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--seed", type=int, help="of the random pairs (by default a new one, printed)")
    parser.add_argument("--check-only", action="store_true", help="compare the bits only; fail on a difference")
    parser.add_argument("--write", metavar="FILE", help="put the report into this Markdown file")
    options = parser.parse_args()
    if options.seed is None:
        options.seed = int(np.random.SeedSequence().entropy % 2**32)
    load_before = os.getloadavg()[0]

    entry_loop = None
    if not options.check_only:
        entry_loop = os.path.join(options.build, "bench", "entry_loop")
        if not os.access(entry_loop, os.X_OK):
            sys.exit(f"pelo_bench: {entry_loop} not built (a Release build with benchmarks)")

    random = np.random.default_rng(options.seed)
    first, second = random_pairs(random, options.pairs, *DAYS_1901_2100)
    check_sets = {"a": (first, second), "b": random_pairs(random, options.check_pairs, *USABLE_DAYS),
                  "c": month_end_pairs()}
    bits = check_bits(check_sets)
    failed = False
    for function, basis, _, _ in CASES:
        for form, shares in bits[(function, basis)].items():
            if differences(shares):
                failed = True
                print(f"pelo_bench: {case_name(function, basis)}, {form}: differs from the modules on "
                      f"{differences(shares)} (seed {options.seed})", file=sys.stderr)
    if options.check_only:
        if not failed:
            sizes = ", ".join(f"({name}) {len(pair[0]):,}" for name, pair in check_sets.items())
            print(f"pelo_bench: every form gives the modules' bits on the pairs {sizes} (seed {options.seed})")
        sys.exit(1 if failed else 0)

    pairs = (first, second, to_datetime64(first), to_datetime64(second))
    results = {}
    with tempfile.TemporaryDirectory() as work:
        files = (os.path.join(work, "first"), os.path.join(work, "second"))
        first.tofile(files[0])
        second.tofile(files[1])
        for function, basis, numpy_form, _ in CASES:
            times = time_case(function, basis, numpy_form, bits[(function, basis)], pairs, files, entry_loop,
                              options.repeats)
            results[(function, basis)] = times
            summary = ", ".join(f"{name} {value:.1f}" for name, value in times.items() if name != "wall")
            walls = ", ".join(f"{count}: {value:.2f}" for count, value in times["wall"].items())
            print(f"{case_name(function, basis)}: {summary}; wall {walls}", file=sys.stderr)

    sizes = {name: len(pair[0]) for name, pair in check_sets.items()}
    table = render(results, bits, options, sizes, load_before)
    print(table)
    if options.write:
        doc_section.write_section(options.write, BEGIN, END, table)


if __name__ == "__main__":
    main()
