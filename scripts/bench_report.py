#!/usr/bin/env python3
"""The two halves of scripts/bench-report that are easier in Python.

    bench_report.py rows PATH COUNT
        writes COUNT seeded random rows date1,date2[,basis] for fnhost batch
    bench_report.py report BENCH_JSON BATCH_TXT OUTPUT PLOT WORK REPETITIONS
        writes the performance report from the benchmark and batch measurements

WORK is the shell half's directory of small files: when they were made
instructions.md (bench/instruction-counts), peer-default.json and peer-default.txt
(the peer's default build and its version), baseline.txt (the revision timed as
"before"), load-start.txt and load-end.txt (/proc/loadavg's first three fields when
the run began and when it ended). scripts/batch-jobs-bench writes its own marked
section into OUTPUT, kept with the others.

The report is a list of sections, each written by a function of its own from the
run's figures (Run); the goals are a table (GOALS) judged by one routine.
"""

import datetime
import json
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
from dataclasses import dataclass


def fail(message):
    sys.exit(f"bench-report: {message}")


def make_rows(argv):
    if len(argv) != 2 or not argv[1].isdigit():
        fail("usage: bench_report.py rows PATH COUNT")
    path, rows = argv[0], int(argv[1])
    random.seed(20250101)
    bases = ["ACT/ACT", "act/360", "30/360", "Actual", "AGE", "ACT/365", None]
    first = datetime.date(1901, 1, 1).toordinal()
    last = datetime.date(2100, 12, 31).toordinal()
    iso = [datetime.date.fromordinal(d).isoformat() for d in range(first, last + 1)]
    try:
        with open(path, "w") as out:
            chunk = []
            for i in range(rows):
                a = iso[random.randrange(len(iso))]
                b = iso[random.randrange(len(iso))]
                basis = bases[i % 7]
                chunk.append(f"{a},{b}\n" if basis is None else f"{a},{b},{basis}\n")
                if len(chunk) == 100000:
                    out.write("".join(chunk))
                    chunk = []
            out.write("".join(chunk))
    except OSError as e:
        fail(f"cannot write {path}: {e.strerror}")


# ---------------------------------------------------------------------------
# What the benchmarks measure, as evaluation_bench names it.

# The evaluations of every table: function/basis text, or the two-argument form.
CASES = ("YRDIF/30/360", "YRDIF/ACT/ACT", "YRDIF/Actual", "YRDIF/act/360", "YRDIF/ACT/365", "YRDIF/AGE",
         "YRDIF/two-arguments", "DATDIF/30/360", "DATDIF/ACT/ACT", "DATDIF/act/360", "DATDIF/Actual")
# The cases that take a basis text (the padded ones, the recogniser's goals).
TEXT_CASES = tuple(c for c in CASES if c != "YRDIF/two-arguments")
# The years the pairs of dates are drawn from; the peer takes only the first.
RANGES = ("1901-2100", "1582-20000")
MODERN = RANGES[0]
# The spans of the cost-against-span table, in years, and the cases timed on them.
SPANS = (1, 10, 100, 1000, 10000)
SPAN_CASES = ("boundary/YRDIF/ACT/ACT", "boundary/YRDIF/two-arguments", "boundary/DATDIF/ACT/ACT",
              "floor/YRDIF/ACT/ACT", "floor/YRDIF/two-arguments")
# The peer's convention for each case it is compared on.
PEER_CONVENTION = {
    "YRDIF/30/360": "Thirty360(USA) year fraction", "YRDIF/ACT/ACT": "ActualActual(ISDA) year fraction",
    "YRDIF/Actual": "ActualActual(ISDA) year fraction", "YRDIF/act/360": "Actual360 year fraction",
    "YRDIF/ACT/365": "Actual365Fixed year fraction", "DATDIF/30/360": "Thirty360(USA) day count",
    "DATDIF/ACT/ACT": "ActualActual(ISDA) day count", "DATDIF/Actual": "ActualActual(ISDA) day count",
    "DATDIF/act/360": "Actual360 day count",
}
# The counters the peer's benchmarks report beside their times.
PEER_COUNTERS = ("differ", "differ_reversed", "differ_beyond_rounding", "pairs")
TIME_UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def with_basis(*bases):
    """The cases with a basis text among those named, in the order of CASES."""
    return tuple(c for c in TEXT_CASES if c.split("/", 1)[1] in bases)


# ---------------------------------------------------------------------------
# The goals.

@dataclass(frozen=True)
class Goal:
    """One performance goal, judged on the worst of its ratios top ÷ bottom.

    On least times the ratios are those of the benchmarks named by top and
    bottom with {case} and {range} filled in from every case and range; on
    instruction counts (when column is given) they are that column of the
    instruction table, one for each case. A goal is met when its worst ratio
    is at most bound. An entry without a bound is a figure shown beside the
    goals for comparison, and left out when the run did not measure it.
    """
    group: str                # the heading it is listed under (GROUPS)
    text: str                 # what is wanted, as the report says it
    bound: float | None       # the largest ratio that meets it; None: only shown
    top: str                  # the benchmark judged
    bottom: str               # the benchmark it is measured against
    cases: tuple = ("",)      # filled into {case}, one ratio for each
    ranges: tuple = (MODERN,)  # filled into {range}, one ratio for each with every case
    label: str = "{case}"     # how a ratio is named when it is the worst of several
    worst: str = "largest"    # what the worst ratio is called
    needs_baseline: bool = False   # judged on least times only with BASELINE
    column: str | None = None        # the instruction table's column for the same goal
    counted_text: str | None = None  # its wording there, when not the same
    per: str = ""             # what a figure without a bound is a multiple of


GROUPS = {
    "speed": "Speed per call, measured through the boundary:",
    "earlier": "Earlier goals:",
}
COUNTED_HEADING = "The same goals in instructions (the table above), where a repeatable measure is wanted:"

THROUGH_BOUNDARY = ("boundary/{case}/{range}", "hostfloor/{case}/{range}")
# Faster: a ratio below 1 by more than rounding of the figures.
FASTER = 1.0 - 1e-9

GOALS = (
    Goal("speed", "ACT/ACT, Actual, AGE within 1.5 × the host floor", 1.5, *THROUGH_BOUNDARY,
         cases=with_basis("ACT/ACT", "Actual", "AGE"), ranges=RANGES, label="{case} over {range}",
         column="now ÷ host floor"),
    Goal("speed", "act/360, ACT/365, 30/360 within 1.8 × the host floor", 1.8, *THROUGH_BOUNDARY,
         cases=with_basis("act/360", "ACT/365", "30/360"), ranges=RANGES, label="{case} over {range}",
         column="now ÷ host floor"),
    Goal("speed", "Every case with a text at least 20 % faster than before", 0.8,
         "boundary/{case}/{range}", "baseline/{case}/{range}", cases=TEXT_CASES, worst="least gain",
         needs_baseline=True, column="now ÷ before",
         counted_text="Every case with a text at least 20 % below before"),
    Goal("speed", "A 200-byte padded basis within 1.2 × the same text unpadded", 1.2,
         "boundary-padded/{case}/{range}", "boundary/{case}/{range}", cases=TEXT_CASES, column="padded ÷ plain"),
    *(Goal("speed", f"Faster than the peer's default build on {c}", FASTER,
           "boundary/{case}/{range}", "peer-default/{case}/{range}", cases=(c,))
      for c in ("YRDIF/30/360", "YRDIF/ACT/ACT")),
    Goal("earlier", "Every evaluation within 1.5 × the host floor", 1.5, *THROUGH_BOUNDARY,
         cases=CASES, ranges=RANGES, label="{case} over {range}"),
    Goal("earlier", "The host's two breakdowns within 1.5 × the standard library's", 1.5,
         "piece/breakdown/host/{range}", "piece/breakdown/std/{range}", ranges=RANGES, label="{range}"),
    *(Goal("earlier", f"Faster than the peer (Debian's binary) on {c}", FASTER,
           "boundary/{case}/{range}", "peer/{case}/{range}", cases=(c,))
      for c in ("YRDIF/30/360", "YRDIF/ACT/ACT", "DATDIF/30/360")),
    *(Goal("earlier", f"{c} against the peer (Debian's binary)", None,
           "boundary/{case}/{range}", "peer/{case}/{range}", cases=(c,), per="the peer's time")
      for c in ("YRDIF/act/360", "YRDIF/ACT/365", "DATDIF/act/360", "DATDIF/Actual")),
    *(Goal("earlier", f"{c}: 10,000-year span within 1.2 × the 1-year span", 1.2,
           "span/{case}/10000", "span/{case}/1", cases=(c,), label="10,000 y against 1 y")
      for c in SPAN_CASES[:3]),
)


def judge(text, bound, ratios, worst, absent):
    """The goal's line: the worst of the ratios (value, name) against the bound.

    A goal with any of its figures missing is said to be absent ("not
    measured", "not counted") in this run, never met."""
    if not ratios or any(q is None for q, _ in ratios):
        return f"- {text}: {absent} in this run."
    q, name = max(ratios)
    where = f"{q:.2f} ×" if len(ratios) == 1 else f"{worst}: {name}, {q:.2f} ×"
    return f"- {text}: {'met' if q <= bound else '**not met**'} ({where})."


def timed_ratios(goal, run):
    """The goal's ratios (value, name) on this run's least times."""
    return [(ratio(run.ns(goal.top.format(case=c, range=r)), run.ns(goal.bottom.format(case=c, range=r))),
             goal.label.format(case=c, range=r))
            for c in goal.cases for r in goal.ranges]


def counted_ratios(goal, run):
    """The goal's ratios (value, case) in its column of the instruction table."""
    return [(run.instructions.get(c, {}).get(goal.column), c) for c in goal.cases]


def timed_line(goal, run):
    """The goal's line on least times, or None for a figure the run did not measure."""
    if goal.bound is None:
        ratios = timed_ratios(goal, run)
        if any(q is None for q, _ in ratios):
            return None
        return f"- {goal.text}: {max(ratios)[0]:.2f} × {goal.per}."
    if goal.needs_baseline and not run.baseline:
        return f"- {goal.text}: not measured in this run (no BASELINE)."
    return judge(goal.text, goal.bound, timed_ratios(goal, run), goal.worst, "not measured")


def counted_line(goal, run):
    """The goal's line on instruction counts."""
    return judge(goal.counted_text or goal.text, goal.bound, counted_ratios(goal, run), goal.worst, "not counted")


# ---------------------------------------------------------------------------
# The run's figures.

def ratio(a, b):
    return None if a is None or b is None else a / b


def fmt(value, digits=1):
    return "–" if value is None else f"{value:.{digits}f}"


def read_file(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def read_text(path):
    """The first line of a small file the shell half wrote, or None."""
    if not os.path.exists(path):
        return None
    return read_file(path).split("\n", 1)[0].strip() or None


def read_benchmarks(path):
    """The benchmark entries of Google Benchmark's JSON output."""
    try:
        benchmarks = json.loads(read_file(path))["benchmarks"]
    except (ValueError, KeyError, TypeError):
        benchmarks = None
    if not isinstance(benchmarks, list) or not all(isinstance(b, dict) for b in benchmarks):
        fail(f"{path} is not Google Benchmark's JSON output (no list of benchmarks)")
    for b in benchmarks:
        if b.get("run_type") == "iteration" and not (
                isinstance(b.get("run_name"), str) and isinstance(b.get("real_time"), (int, float))
                and b.get("time_unit", "ns") in TIME_UNIT_NS):
            fail(f"{path}: a benchmark without a name, a real time or a known time unit: {b.get('name')!r}")
    return benchmarks


def least_times(benchmarks):
    """Each benchmark's least time over its repetitions in ns, and its counters.

    On a shared virtual machine other tenants only ever add time, so the least
    is the figure they disturbed least (medians moved by a third from one run
    to the next)."""
    times = {}
    counters = {}
    for b in benchmarks:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        times.setdefault(name, []).append(b["real_time"] * TIME_UNIT_NS[b.get("time_unit", "ns")])
        counters[name] = {k: b[k] for k in PEER_COUNTERS if k in b}
    return {name: min(values) for name, values in times.items()}, counters


def read_instructions(path):
    """bench/instruction-counts' table: its text, and per case the figure of each column."""
    if not os.path.exists(path):
        return None, {}
    table = read_file(path).rstrip()
    rows = table.splitlines()
    if len(rows) < 2:
        fail(f"{path} holds no table of instruction counts")
    heading = [cell.strip() for cell in rows[0].strip("|").split("|")]
    instructions = {}
    for row in rows[2:]:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        try:
            instructions[cells[0]] = {h: (None if v == "–" else float(v)) for h, v in zip(heading[1:], cells[1:])}
        except ValueError:
            fail(f"{path}: not a count in the row {row!r}")
    return table, instructions


def read_batch(path):
    """fnhost batch's runs by number of rows: (seconds, largest resident set in KiB).

    /usr/bin/time writes one line "ROWS SECONDS KIB" for each run; any other
    line it adds (a note on the command's exit) carries no measurement."""
    runs = {}
    for line in read_file(path).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].isdigit():
            try:
                runs.setdefault(int(parts[0]), []).append((float(parts[1]), int(parts[2])))
            except ValueError:
                fail(f"{path}: not a measurement: {line!r}")
    return runs


def read_load(path):
    """The load average over 1, 5 and 15 minutes the shell half recorded, or None."""
    text = read_text(path)
    if text is None:
        return None
    fields = text.split()
    try:
        if len(fields) != 3:
            raise ValueError
        [float(f) for f in fields]
    except ValueError:
        fail(f"{path}: not a load average (three figures from /proc/loadavg): {text!r}")
    return " ".join(fields)


def processor_model():
    """The processor's model as /proc/cpuinfo names it."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() == "model name" and value.strip():
                    return value.strip()
    except OSError:
        pass
    return f"{platform.machine() or 'unknown'} processor (no model name in /proc/cpuinfo)"


@dataclass
class Run:
    """Everything the report is written from."""
    repetitions: str
    work: str
    output: str
    plot: str
    least: dict               # benchmark name: least time in ns
    counters: dict            # benchmark name: the peer's counters
    instructions_table: str | None   # bench/instruction-counts' table
    instructions: dict        # case: column: instructions per evaluation
    batch: dict               # rows: [(seconds, KiB)]
    baseline: str | None      # the revision timed as "before"
    peer_default_version: str | None
    load_start: str | None    # the load averages, None where not recorded
    load_end: str | None
    have_plot: bool = False

    def ns(self, name):
        return self.least.get(name)


def load_run(argv):
    if len(argv) != 6:
        fail("usage: bench_report.py report BENCH_JSON BATCH_TXT OUTPUT PLOT WORK REPETITIONS")
    bench_path, batch_path, output, plot, work, repetitions = argv
    if not os.path.isdir(work):
        fail(f"no directory {work}")
    benchmarks = read_benchmarks(bench_path)
    # The default build of the peer runs as a program of its own.
    peer_default_path = os.path.join(work, "peer-default.json")
    if os.path.exists(peer_default_path):
        benchmarks += read_benchmarks(peer_default_path)
    least, counters = least_times(benchmarks)
    instructions_table, instructions = read_instructions(os.path.join(work, "instructions.md"))
    return Run(
        repetitions=repetitions, work=work, output=output, plot=plot, least=least, counters=counters,
        instructions_table=instructions_table, instructions=instructions, batch=read_batch(batch_path),
        baseline=read_text(os.path.join(work, "baseline.txt")),
        peer_default_version=read_text(os.path.join(work, "peer-default.txt")),
        load_start=read_load(os.path.join(work, "load-start.txt")),
        load_end=read_load(os.path.join(work, "load-end.txt")))


# ---------------------------------------------------------------------------
# The plot of cost against span.

def span_rows(run):
    return [(c, [run.ns(f"span/{c}/{s}") for s in SPANS]) for c in SPAN_CASES]


def make_plot(run):
    """Draws the cost against span into run.plot with gnuplot or else matplotlib;
    whether there is a plot."""
    rows = span_rows(run)
    if not all(v is not None for _, values in rows for v in values):
        return False
    data_path = os.path.join(run.work, "span.dat")
    with open(data_path, "w") as out:
        for i, s in enumerate(SPANS):
            out.write(f"{s} " + " ".join(f"{values[i]:.3f}" for _, values in rows) + "\n")
    if shutil.which("gnuplot"):
        cairo = subprocess.run(["gnuplot", "-e", "set terminal pngcairo"], capture_output=True).returncode == 0
        script = ["set terminal pngcairo size 800,480" if cairo else "set terminal png size 800,480",
                  f"set output '{run.plot}'", "set logscale x", "set xlabel 'span in years'",
                  "set ylabel 'ns per evaluation'", "set yrange [0:*]", "set key outside right",
                  "set title 'Cost against span (least of the repetitions)'"]
        curves = [f"'{data_path}' using 1:{i + 2} with linespoints title '{c}'" for i, (c, _) in enumerate(rows)]
        script.append("plot " + ", ".join(curves))
        subprocess.run(["gnuplot"], input="\n".join(script), text=True, stdout=subprocess.DEVNULL)
        return os.path.exists(run.plot)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    plt.figure(figsize=(8, 4.8))
    for c, values in rows:
        plt.plot(SPANS, values, marker="o", label=c)
    plt.xscale("log")
    plt.ylim(bottom=0)
    plt.xlabel("span in years")
    plt.ylabel("ns per evaluation")
    plt.title("Cost against span (least of the repetitions)")
    plt.legend(fontsize="small")
    plt.tight_layout()
    plt.savefig(run.plot)
    return True


# ---------------------------------------------------------------------------
# The sections of the report, in order. Each returns its lines, the last of
# them blank.

def machine_line(run):
    """One line: the processor, how many of them the run could use, the kernel,
    and the load average when the run began and when it ended."""
    processors = len(os.sched_getaffinity(0))
    if run.load_start is None and run.load_end is None:
        load = "load average not recorded"
    else:
        load = (f"load average (1, 5 and 15 minutes) {run.load_start or 'not recorded'} at the start of the run,"
                f" {run.load_end or 'not recorded'} at the end")
    return (f"Machine: {processor_model()}, {processors} processor{'s' if processors != 1 else ''} available,"
            f" {platform.system()} {platform.release()}, {load}.")


def section_introduction(run):
    lines = [
        "# Performance",
        "",
        "Written by `scripts/bench-report` from one run of `evaluation_bench` (Google Benchmark) and of",
        f"`fnhost batch`. Every figure is the least of {run.repetitions} repetitions, the benchmarks run in random",
        f"interleaving. The machine is a virtual machine of {os.cpu_count()} processors that shares its host with others, whose",
        "load only ever adds time: medians of the same benchmark moved by a third from one run to the next,",
        "so each figure is the least time seen, the one the neighbours disturbed least.",
        "",
        machine_line(run),
        "",
        "One evaluation is one call of an entry point through the reference host (`refhost::Call::invoke` on an",
        "argument block laid out before the timed loop), cycling through 1,024 fixed, seeded pairs of whole day",
        "numbers drawn uniformly from the years named (either order, so half the pairs run backwards).",
        "",
        "- **floor**: the same bits from whole day numbers: two breakdowns by the standard library",
        "  (`std::chrono::year_month_day`), then the rule of a basis known in advance; no text, no host.",
        "- **host floor**: the same with the reference host's two date services (load, then parts) in place of",
        "  the standard library: the least an evaluation through the boundary can cost with this host.",
        "- **peer**: QuantLib's day counter for the same convention, from serial numbers (a `Date` made from",
        "  each serial, then `yearFraction` or `dayCount`), on the 1901..2100 pairs only (its dates end in 2199).",
        "  This is Debian's binary (libquantlib0-dev), which is built with intraday dates.",
    ]
    if run.peer_default_version:
        version = run.peer_default_version
        lines += [
            f"- **peer, default build**: the same calls on QuantLib {version} built from upstream's tarball",
            "  in Debian's source package, configured with its CMake defaults (a Release build, whole-day dates);",
            "  `bench/peer/build-quantlib-default` builds it, and it runs as a program of its own.",
        ]
    if run.baseline:
        lines += [
            f"- **before**: the same evaluations through module files built from {run.baseline},",
            "  loaded beside the current ones by the same reference host and checked to give the same bits;",
            "  so the host's own changes since are in both figures.",
        ]
    return lines + [
        "",
        "Before anything is timed the program checks that both floors give the module's bits on every pair.",
        "",
    ]


def section_boundary(run):
    lines = ["## Evaluations through the boundary", ""]
    for r in RANGES:
        # The peer's dates end in 2199, so only the modern range has its columns.
        with_peer = r == MODERN
        lines += [f"### Dates {r}", ""]
        if with_peer:
            lines += ["| case | boundary ns | floor ns | host floor ns | × floor | × host floor | peer ns | × peer |"
                      " peer, default build ns | × peer, default build |",
                      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        else:
            lines += ["| case | boundary ns | floor ns | host floor ns | × floor | × host floor |",
                      "|---|---:|---:|---:|---:|---:|"]
        for c in CASES:
            b = run.ns(f"boundary/{c}/{r}")
            f = run.ns(f"floor/{c}/{r}")
            h = run.ns(f"hostfloor/{c}/{r}")
            row = f"| {c} | {fmt(b)} | {fmt(f)} | {fmt(h)} | {fmt(ratio(b, f), 2)} | {fmt(ratio(b, h), 2)} |"
            if with_peer:
                p = run.ns(f"peer/{c}/{r}")
                d = run.ns(f"peer-default/{c}/{r}")
                row += f" {fmt(p)} | {fmt(ratio(b, p), 2)} | {fmt(d)} | {fmt(ratio(b, d), 2)} |"
            lines.append(row)
        lines.append("")
    return lines


def section_padded(run):
    lines = [
        "## Basis texts in blank-padded fields, and the modules before",
        "",
        "Dates 1901-2100. **padded**: the same basis text at the start of a 200-byte field of blanks, as host",
        "programs keep texts in fixed-width fields.",
    ]
    if run.baseline:
        lines.append(f"**before**: the module files of {run.baseline}, in the same run.")
    lines += [
        "",
        "| case | boundary ns | padded ns | padded ÷ plain | before ns | now ÷ before | padded before ns |"
        " padded now ÷ before |",
        "|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for c in CASES:
        b = run.ns(f"boundary/{c}/{MODERN}")
        p = run.ns(f"boundary-padded/{c}/{MODERN}")
        o = run.ns(f"baseline/{c}/{MODERN}")
        op = run.ns(f"baseline-padded/{c}/{MODERN}")
        lines.append(f"| {c} | {fmt(b)} | {fmt(p)} | {fmt(ratio(p, b), 2)} | {fmt(o)} | {fmt(ratio(b, o), 2)} |"
                     f" {fmt(op)} | {fmt(ratio(p, op), 2)} |")
    return lines + [""]


def section_instructions(run):
    if run.instructions_table is None:
        return []
    return [
        "## Instructions per evaluation",
        "",
        "The same cases counted in instructions by callgrind (`bench/instruction-counts`), which counts the",
        "same whatever else the machine runs: N evaluations are the count at 2N less the count at N, the",
        "reference host's services and the loop that calls the entry point included. Instructions are not",
        "time (the text's work runs beside the date arithmetic rather than before it), but unlike the",
        "times above they repeat to the instruction from run to run.",
        "",
        run.instructions_table,
        "",
    ]


def section_breakdown(run):
    lines = [
        "## The host's breakdown",
        "",
        "Two breakdowns of whole day numbers: the standard library's, against the reference host's two date",
        "services called directly (as the host floor does) and through the host record's service table (as a",
        "module's stub reaches them).",
        "",
        "| dates | std ns | host ns | × std | host through the table ns | × std |",
        "|---|---:|---:|---:|---:|---:|",
    ]
    for r in RANGES:
        s = run.ns(f"piece/breakdown/std/{r}")
        h = run.ns(f"piece/breakdown/host/{r}")
        t = run.ns(f"piece/breakdown/host-table/{r}")
        lines.append(f"| {r} | {fmt(s)} | {fmt(h)} | {fmt(ratio(h, s), 2)} | {fmt(t)} | {fmt(ratio(t, s), 2)} |")
    return lines + [""]


def section_span(run):
    lines = [
        "## Cost against span",
        "",
        "Pairs about the given number of years apart (±30 days), anywhere in 1582..20000, either order.",
        "",
        "| case | " + " | ".join(f"{s} y" for s in SPANS) + " | 10,000 y ÷ 1 y |",
        "|---|" + "---:|" * (len(SPANS) + 1),
    ]
    for c, values in span_rows(run):
        lines.append(f"| {c} | " + " | ".join(fmt(v) for v in values) + f" | {fmt(ratio(values[-1], values[0]), 2)} |")
    lines.append("")
    if run.have_plot:
        lines.append(f"![cost against span]({os.path.basename(run.plot)})")
    else:
        lines.append("(No plot: neither gnuplot nor matplotlib was found.)")
    return lines + [""]


def section_pieces(run):
    lines = ["## The pieces", "", "| piece | ns |", "|---|---:|"]
    for name in sorted(n for n in run.least if n.startswith("piece/")):
        lines.append(f"| {name[len('piece/'):]} | {fmt(run.ns(name))} |")
    return lines + [
        "",
        "`front/TEXT`: the missing result written, both dates checked, the basis text taken, trimmed, folded",
        "and recognised (no breakdown, no rule). `rule/…`: one day-count rule on calendar dates broken down in",
        "advance. `peer-dates`: QuantLib's two `Date` objects from serial numbers alone (`peer-default-dates`:",
        "the same with the default build).",
        "",
    ]


def section_peer_results(run):
    lines = [
        "## The peer's results",
        "",
        "Pairs, of the 1,024 of 1901..2100, on which QuantLib's result is not bit for bit the module's; of those,",
        "how many have date 1 after date 2, and how many differ by more than 1e-12 relative (more than rounding).",
        "",
        "| case | peer convention | differ | of them reversed | beyond rounding | differ, default build |",
        "|---|---|---:|---:|---:|---:|",
    ]
    # A case the peer did not run (no QuantLib in the build) has no row.
    for c in CASES:
        k = run.counters.get(f"peer/{c}/{MODERN}")
        if not k:
            continue
        d = run.counters.get(f"peer-default/{c}/{MODERN}")
        lines.append(f"| {c} | {PEER_CONVENTION[c]} | {int(k['differ'])} | {int(k['differ_reversed'])} | "
                     f"{int(k['differ_beyond_rounding'])} | {int(d['differ']) if d else '–'} |")
    k = run.counters.get("peer/month-ends/YRDIF/30/360")
    if k:
        d = run.counters.get("peer-default/month-ends/YRDIF/30/360")
        lines.append(f"| YRDIF/30/360, month ends | Thirty360(USA) year fraction | {int(k['differ'])} of "
                     f"{int(k['pairs'])} | {int(k['differ_reversed'])} | {int(k['differ_beyond_rounding'])} | "
                     f"{int(d['differ']) if d else '–'} |")
    return lines + [
        "",
        "The month-end row takes every pair of last days of a month (and 28 February of leap years) of",
        "1999..2005, in both orders, where random pairs rarely land on the February rules.",
        "",
    ]


def section_batch(run):
    lines = [
        "## fnhost batch",
        "",
        "`fnhost batch --jobs 1 YRDIF` on a generated file of rows `date1,date2[,basis]` (ISO dates of 1901..2100, the",
        "seven basis forms in turn), output to /dev/null; median of three runs, largest resident set of any.",
        "",
        "| rows | seconds | rows per second | max resident set |",
        "|---:|---:|---:|---:|",
    ]
    for rows in sorted(run.batch):
        seconds = statistics.median(t for t, _ in run.batch[rows])
        memory = max(m for _, m in run.batch[rows])
        rate = rows / seconds if seconds > 0 else float("inf")
        lines.append(f"| {rows:,} | {seconds:.2f} | {rate:,.0f} | {memory / 1024:.1f} MiB |")
    return lines + [""]


def section_goals(run):
    """The goals, judged on this run's figures: under each heading the goals
    on least times, then those judged on instruction counts when there are
    any (and bench/instruction-counts ran)."""
    lines = ["## The goals in this run", ""]
    for i, (group, heading) in enumerate(GROUPS.items()):
        goals = [g for g in GOALS if g.group == group]
        lines += ([""] if i else []) + [heading, ""]
        lines += [line for line in (timed_line(g, run) for g in goals) if line is not None]
        counted = [g for g in goals if g.column]
        if counted and run.instructions:
            lines += ["", COUNTED_HEADING, ""]
            lines += [counted_line(g, run) for g in counted]
    return lines + [""]


def section_notes(run):
    """docs/performance-notes.md (beside the output), written by hand, as it stands."""
    notes = os.path.join(os.path.dirname(run.output), "performance-notes.md")
    if not os.path.exists(notes):
        return []
    return [read_file(notes).rstrip(), ""]


def section_kept(run):
    """Sections that other benchmark scripts write into the same report, each
    between <!-- NAME: ... --> and <!-- /NAME -->, kept as they stand."""
    if not os.path.exists(run.output):
        return []
    kept = re.findall(r"(<!-- ([a-z0-9-]+): .*?-->.*?<!-- /\2 -->)", read_file(run.output), re.S)
    lines = []
    for section, _ in kept:
        lines += [section, ""]
    return lines


SECTIONS = (section_introduction, section_boundary, section_padded, section_instructions, section_breakdown,
            section_span, section_pieces, section_peer_results, section_batch, section_goals, section_notes,
            section_kept)


def report(argv):
    run = load_run(argv)
    try:
        os.makedirs(os.path.dirname(run.output) or ".", exist_ok=True)
        run.have_plot = make_plot(run)
        lines = [line for section in SECTIONS for line in section(run)]
        with open(run.output, "w") as out:
            out.write("\n".join(lines))
    except OSError as e:
        fail(f"cannot write {e.filename or run.output}: {e.strerror}")
    print(f"bench-report: wrote {run.output}" + (f" and {run.plot}" if run.have_plot else ""), file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in ("rows", "report"):
        sys.exit("usage: bench_report.py rows PATH COUNT | report BENCH_JSON BATCH_TXT OUTPUT PLOT WORK REPETITIONS")
    (make_rows if sys.argv[1] == "rows" else report)(sys.argv[2:])
