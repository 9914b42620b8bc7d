#!/usr/bin/env python3
"""The two halves of scripts/bench-report that are easier in Python.

    bench_report.py rows PATH COUNT
        writes COUNT seeded random rows date1,date2[,basis] for fnhost batch
    bench_report.py report BENCH_JSON BATCH_TXT OUTPUT PLOT WORK REPETITIONS
        writes the performance report from the benchmark and batch measurements
"""

import datetime
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys


def make_rows(argv):
    path, rows = argv[0], int(argv[1])
    random.seed(20250101)
    bases = ["ACT/ACT", "act/360", "30/360", "Actual", "AGE", "ACT/365", None]
    first = datetime.date(1901, 1, 1).toordinal()
    last = datetime.date(2100, 12, 31).toordinal()
    iso = [datetime.date.fromordinal(d).isoformat() for d in range(first, last + 1)]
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


def read_text(path):
    """The first line of a small file the shell half wrote, or None."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.readline().strip() or None


def report(argv):
    bench_path, batch_path, output, plot, work, repetitions = argv[0:6]
    benchmarks = json.load(open(bench_path))["benchmarks"]
    # The default build of the peer runs as a program of its own.
    peer_default_path = os.path.join(work, "peer-default.json")
    if os.path.exists(peer_default_path):
        benchmarks += json.load(open(peer_default_path))["benchmarks"]
    peer_default_version = read_text(os.path.join(work, "peer-default.txt"))
    baseline = read_text(os.path.join(work, "baseline.txt"))
    # Each benchmark's least time over its repetitions: on a shared virtual
    # machine other tenants only ever add time, so the least is the figure
    # they disturbed least (medians moved by a third from one run to the next).
    times = {}
    counters = {}
    for b in benchmarks:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(b["real_time"] * unit)
        counters[name] = {k: b[k] for k in ("differ", "differ_reversed", "differ_beyond_rounding", "pairs") if k in b}
    least = {name: min(values) for name, values in times.items()}

    def ns(name):
        return least.get(name)

    def fmt(value, digits=1):
        return "–" if value is None else f"{value:.{digits}f}"

    def ratio(a, b):
        return None if a is None or b is None else a / b

    cases = ["YRDIF/30/360", "YRDIF/ACT/ACT", "YRDIF/Actual", "YRDIF/act/360", "YRDIF/ACT/365", "YRDIF/AGE",
             "YRDIF/two-arguments", "DATDIF/30/360", "DATDIF/ACT/ACT", "DATDIF/act/360", "DATDIF/Actual"]
    peer_convention = {
        "YRDIF/30/360": "Thirty360(USA) year fraction", "YRDIF/ACT/ACT": "ActualActual(ISDA) year fraction",
        "YRDIF/Actual": "ActualActual(ISDA) year fraction", "YRDIF/act/360": "Actual360 year fraction",
        "YRDIF/ACT/365": "Actual365Fixed year fraction", "DATDIF/30/360": "Thirty360(USA) day count",
        "DATDIF/ACT/ACT": "ActualActual(ISDA) day count", "DATDIF/Actual": "ActualActual(ISDA) day count",
        "DATDIF/act/360": "Actual360 day count",
    }
    ranges = ["1901-2100", "1582-20000"]
    lines = []
    w = lines.append
    w("# Performance")
    w("")
    w("Written by `scripts/bench-report` from one run of `evaluation_bench` (Google Benchmark) and of")
    w(f"`fnhost batch`. Every figure is the least of {repetitions} repetitions, the benchmarks run in random")
    w("interleaving. The machine is a virtual machine of two cores that shares its host with others, whose")
    w("load only ever adds time: medians of the same benchmark moved by a third from one run to the next,")
    w("so each figure is the least time seen, the one the neighbours disturbed least.")
    w("")
    w("One evaluation is one call of an entry point through the reference host (`refhost::Call::invoke` on an")
    w("argument block laid out before the timed loop), cycling through 1,024 fixed, seeded pairs of whole day")
    w("numbers drawn uniformly from the years named (either order, so half the pairs run backwards).")
    w("")
    w("- **floor**: the same bits from whole day numbers: two breakdowns by the standard library")
    w("  (`std::chrono::year_month_day`), then the rule of a basis known in advance; no text, no host.")
    w("- **host floor**: the same with the reference host's two date services (load, then parts) in place of")
    w("  the standard library: the least an evaluation through the boundary can cost with this host.")
    w("- **peer**: QuantLib's day counter for the same convention, from serial numbers (a `Date` made from")
    w("  each serial, then `yearFraction` or `dayCount`), on the 1901..2100 pairs only (its dates end in 2199).")
    w("  This is Debian's binary (libquantlib0-dev), which is built with intraday dates.")
    if peer_default_version:
        w(f"- **peer, default build**: the same calls on QuantLib {peer_default_version} built from upstream's tarball")
        w("  in Debian's source package, configured with its CMake defaults (a Release build, whole-day dates);")
        w("  `bench/peer/build-quantlib-default` builds it, and it runs as a program of its own.")
    if baseline:
        w(f"- **before**: the same evaluations through module files built from {baseline},")
        w("  loaded beside the current ones by the same reference host and checked to give the same bits;")
        w("  so the host's own changes since are in both figures.")
    w("")
    w("Before anything is timed the program checks that both floors give the module's bits on every pair.")
    w("")
    w("## Evaluations through the boundary")
    w("")
    for r in ranges:
        w(f"### Dates {r}")
        w("")
        if r == "1901-2100":
            w("| case | boundary ns | floor ns | host floor ns | × floor | × host floor | peer ns | × peer |"
              " peer, default build ns | × peer, default build |")
            w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        else:
            w("| case | boundary ns | floor ns | host floor ns | × floor | × host floor |")
            w("|---|---:|---:|---:|---:|---:|")
        for c in cases:
            b = ns(f"boundary/{c}/{r}")
            f = ns(f"floor/{c}/{r}")
            h = ns(f"hostfloor/{c}/{r}")
            row = f"| {c} | {fmt(b)} | {fmt(f)} | {fmt(h)} | {fmt(ratio(b, f), 2)} | {fmt(ratio(b, h), 2)} |"
            if r == "1901-2100":
                p = ns(f"peer/{c}/{r}")
                d = ns(f"peer-default/{c}/{r}")
                row += f" {fmt(p)} | {fmt(ratio(b, p), 2)} | {fmt(d)} | {fmt(ratio(b, d), 2)} |"
            w(row)
        w("")

    text_cases = [c for c in cases if c != "YRDIF/two-arguments"]
    w("## Basis texts in blank-padded fields, and the modules before")
    w("")
    w("Dates 1901-2100. **padded**: the same basis text at the start of a 200-byte field of blanks, as host")
    w("programs keep texts in fixed-width fields.")
    if baseline:
        w(f"**before**: the module files of {baseline}, in the same run.")
    w("")
    w("| case | boundary ns | padded ns | padded ÷ plain | before ns | now ÷ before | padded before ns |"
      " padded now ÷ before |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    for c in cases:
        b = ns(f"boundary/{c}/1901-2100")
        p = ns(f"boundary-padded/{c}/1901-2100")
        o = ns(f"baseline/{c}/1901-2100")
        op = ns(f"baseline-padded/{c}/1901-2100")
        w(f"| {c} | {fmt(b)} | {fmt(p)} | {fmt(ratio(p, b), 2)} | {fmt(o)} | {fmt(ratio(b, o), 2)} | {fmt(op)} |"
          f" {fmt(ratio(p, op), 2)} |")
    w("")

    instructions_path = os.path.join(work, "instructions.md")
    instructions = {}
    if os.path.exists(instructions_path):
        table = open(instructions_path).read().rstrip()
        w("## Instructions per evaluation")
        w("")
        w("The same cases counted in instructions by callgrind (`bench/instruction-counts`), which counts the")
        w("same whatever else the machine runs: N evaluations are the count at 2N less the count at N, the")
        w("reference host's services and the loop that calls the entry point included. Instructions are not")
        w("time (the text's work runs beside the date arithmetic rather than before it), but unlike the")
        w("times above they repeat to the instruction from run to run.")
        w("")
        w(table)
        w("")
        heading = [cell.strip() for cell in table.splitlines()[0].strip("|").split("|")]
        for row in table.splitlines()[2:]:
            cells = [cell.strip() for cell in row.strip("|").split("|")]
            instructions[cells[0]] = {h: (None if v == "–" else float(v)) for h, v in zip(heading[1:], cells[1:])}

    w("## The host's breakdown")
    w("")
    w("Two breakdowns of whole day numbers: the standard library's, against the reference host's two date")
    w("services called directly (as the host floor does) and through the host record's service table (as a")
    w("module's stub reaches them).")
    w("")
    w("| dates | std ns | host ns | × std | host through the table ns | × std |")
    w("|---|---:|---:|---:|---:|---:|")
    for r in ranges:
        s = ns(f"piece/breakdown/std/{r}")
        h = ns(f"piece/breakdown/host/{r}")
        t = ns(f"piece/breakdown/host-table/{r}")
        w(f"| {r} | {fmt(s)} | {fmt(h)} | {fmt(ratio(h, s), 2)} | {fmt(t)} | {fmt(ratio(t, s), 2)} |")
    w("")

    w("## Cost against span")
    w("")
    w("Pairs about the given number of years apart (±30 days), anywhere in 1582..20000, either order.")
    w("")
    spans = [1, 10, 100, 1000, 10000]
    span_cases = ["boundary/YRDIF/ACT/ACT", "boundary/YRDIF/two-arguments", "boundary/DATDIF/ACT/ACT",
                  "floor/YRDIF/ACT/ACT", "floor/YRDIF/two-arguments"]
    w("| case | " + " | ".join(f"{s} y" for s in spans) + " | 10,000 y ÷ 1 y |")
    w("|---|" + "---:|" * (len(spans) + 1))
    plot_rows = []
    for c in span_cases:
        values = [ns(f"span/{c}/{s}") for s in spans]
        w(f"| {c} | " + " | ".join(fmt(v) for v in values) + f" | {fmt(ratio(values[-1], values[0]), 2)} |")
        plot_rows.append((c, values))
    w("")

    have_plot = False
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    if all(v is not None for _, values in plot_rows for v in values):
        data_path = os.path.join(work, "span.dat")
        with open(data_path, "w") as out:
            for i, s in enumerate(spans):
                out.write(f"{s} " + " ".join(f"{values[i]:.3f}" for _, values in plot_rows) + "\n")
        if shutil.which("gnuplot"):
            script = [f"set terminal pngcairo size 800,480" if subprocess.run(
                          ["gnuplot", "-e", "set terminal pngcairo"], capture_output=True).returncode == 0
                      else "set terminal png size 800,480",
                      f"set output '{plot}'", "set logscale x", "set xlabel 'span in years'",
                      "set ylabel 'ns per evaluation'", "set yrange [0:*]", "set key outside right",
                      "set title 'Cost against span (least of the repetitions)'"]
            curves = [f"'{data_path}' using 1:{i + 2} with linespoints title '{c}'" for i, (c, _) in enumerate(plot_rows)]
            script.append("plot " + ", ".join(curves))
            subprocess.run(["gnuplot"], input="\n".join(script), text=True, stdout=subprocess.DEVNULL)
            have_plot = os.path.exists(plot)
        else:
            try:
                import matplotlib
                matplotlib.use("Agg")
                import matplotlib.pyplot as plt
                plt.figure(figsize=(8, 4.8))
                for c, values in plot_rows:
                    plt.plot(spans, values, marker="o", label=c)
                plt.xscale("log")
                plt.ylim(bottom=0)
                plt.xlabel("span in years")
                plt.ylabel("ns per evaluation")
                plt.title("Cost against span (least of the repetitions)")
                plt.legend(fontsize="small")
                plt.tight_layout()
                plt.savefig(plot)
                have_plot = True
            except ImportError:
                pass
    if have_plot:
        w(f"![cost against span]({os.path.basename(plot)})")
    else:
        w("(No plot: neither gnuplot nor matplotlib was found.)")
    w("")

    w("## The pieces")
    w("")
    w("| piece | ns |")
    w("|---|---:|")
    for name in sorted(n for n in least if n.startswith("piece/")):
        w(f"| {name[len('piece/'):]} | {fmt(ns(name))} |")
    w("")
    w("`front/TEXT`: the missing result written, both dates checked, the basis text taken, trimmed, folded")
    w("and recognised (no breakdown, no rule). `rule/…`: one day-count rule on calendar dates broken down in")
    w("advance. `peer-dates`: QuantLib's two `Date` objects from serial numbers alone (`peer-default-dates`:")
    w("the same with the default build).")
    w("")

    w("## The peer's results")
    w("")
    w("Pairs, of the 1,024 of 1901..2100, on which QuantLib's result is not bit for bit the module's; of those,")
    w("how many have date 1 after date 2, and how many differ by more than 1e-12 relative (more than rounding).")
    w("")
    w("| case | peer convention | differ | of them reversed | beyond rounding | differ, default build |")
    w("|---|---|---:|---:|---:|---:|")
    for c in cases:
        k = counters.get(f"peer/{c}/1901-2100")
        if not k:
            continue
        d = counters.get(f"peer-default/{c}/1901-2100")
        w(f"| {c} | {peer_convention[c]} | {int(k['differ'])} | {int(k['differ_reversed'])} | "
          f"{int(k['differ_beyond_rounding'])} | {int(d['differ']) if d else '–'} |")
    k = counters.get("peer/month-ends/YRDIF/30/360")
    if k:
        d = counters.get("peer-default/month-ends/YRDIF/30/360")
        w(f"| YRDIF/30/360, month ends | Thirty360(USA) year fraction | {int(k['differ'])} of {int(k['pairs'])} | "
          f"{int(k['differ_reversed'])} | {int(k['differ_beyond_rounding'])} | {int(d['differ']) if d else '–'} |")
    w("")
    w("The month-end row takes every pair of last days of a month (and 28 February of leap years) of")
    w("1999..2005, in both orders, where random pairs rarely land on the February rules.")
    w("")

    w("## fnhost batch")
    w("")
    runs = {}
    for line in open(batch_path):
        parts = line.split()
        if len(parts) == 3 and parts[0].isdigit():
            runs.setdefault(int(parts[0]), []).append((float(parts[1]), int(parts[2])))
    w("`fnhost batch --jobs 1 YRDIF` on a generated file of rows `date1,date2[,basis]` (ISO dates of 1901..2100, the")
    w("seven basis forms in turn), output to /dev/null; median of three runs, largest resident set of any.")
    w("")
    w("| rows | seconds | rows per second | max resident set |")
    w("|---:|---:|---:|---:|")
    for rows in sorted(runs):
        seconds = statistics.median(t for t, _ in runs[rows])
        memory = max(m for _, m in runs[rows])
        rate = rows / seconds if seconds > 0 else float("inf")
        w(f"| {rows:,} | {seconds:.2f} | {rate:,.0f} | {memory / 1024:.1f} MiB |")
    w("")
    w(open(os.path.join(work, "jobs.md")).read().rstrip())
    w("")

    # The goals, judged on this run's figures. A goal whose figures are not all
    # in the run is said to be unmeasured, never met.
    w("## The goals in this run")
    w("")

    def judge(text, bound, ratios, what, absent):
        """One line: the worst of the ratios (value, name) against the bound."""
        if not ratios or any(q is None for q, _ in ratios):
            w(f"- {text}: {absent} in this run.")
            return
        q, name = max(ratios)
        where = f"{q:.2f} ×" if len(ratios) == 1 else f"{what}: {name}, {q:.2f} ×"
        w(f"- {text}: {'met' if q <= bound else '**not met**'} ({where}).")

    def goal(text, bound, pairs, what="largest"):
        """The worst timed ratio a / b over the pairs (name, a, b)."""
        judge(text, bound, [(ratio(a, b), name) for name, a, b in pairs], what, "not measured")

    def over_ranges(names, top, bottom):
        return [(f"{c} over {r}", ns(f"{top}/{c}/{r}"), ns(f"{bottom}/{c}/{r}")) for c in names for r in ranges]

    def modern(names, top, bottom):
        return [(c, ns(f"{top}/{c}/1901-2100"), ns(f"{bottom}/{c}/1901-2100")) for c in names]

    w("Speed per call, measured through the boundary:")
    w("")
    for bound, group in ((1.5, ["ACT/ACT", "Actual", "AGE"]), (1.8, ["act/360", "ACT/365", "30/360"])):
        chosen = [c for c in text_cases if c.split("/", 1)[1] in group]
        goal(f"{', '.join(group)} within {bound} × the host floor", bound, over_ranges(chosen, "boundary", "hostfloor"))
    if baseline:
        goal("Every case with a text at least 20 % faster than before", 0.8, modern(text_cases, "boundary", "baseline"),
             "least gain")
    else:
        w("- Every case with a text at least 20 % faster than before: not measured in this run (no BASELINE).")
    goal("A 200-byte padded basis within 1.2 × the same text unpadded", 1.2,
         modern(text_cases, "boundary-padded", "boundary"))
    for c in ["YRDIF/30/360", "YRDIF/ACT/ACT"]:
        goal(f"Faster than the peer's default build on {c}", 1.0 - 1e-9, modern([c], "boundary", "peer-default"))
    if instructions:
        w("")
        w("The same goals in instructions (the table above), where a repeatable measure is wanted:")
        w("")

        def counted(text, bound, column, names, what="largest"):
            """The worst ratio of a column of the instruction table over the cases named."""
            judge(text, bound, [(instructions.get(c, {}).get(column), c) for c in names], what, "not counted")

        for bound, group in ((1.5, ["ACT/ACT", "Actual", "AGE"]), (1.8, ["act/360", "ACT/365", "30/360"])):
            chosen = [c for c in text_cases if c.split("/", 1)[1] in group]
            counted(f"{', '.join(group)} within {bound} × the host floor", bound, "now ÷ host floor", chosen)
        counted("Every case with a text at least 20 % below before", 0.8, "now ÷ before", text_cases, "least gain")
        counted("A 200-byte padded basis within 1.2 × the same text unpadded", 1.2, "padded ÷ plain", text_cases)
    w("")
    w("Earlier goals:")
    w("")
    goal("Every evaluation within 1.5 × the host floor", 1.5, over_ranges(cases, "boundary", "hostfloor"))
    goal("The host's two breakdowns within 1.5 × the standard library's", 1.5,
         [(r, ns(f"piece/breakdown/host/{r}"), ns(f"piece/breakdown/std/{r}")) for r in ranges])
    for c in ["YRDIF/30/360", "YRDIF/ACT/ACT", "DATDIF/30/360"]:
        goal(f"Faster than the peer (Debian's binary) on {c}", 1.0 - 1e-9, modern([c], "boundary", "peer"))
    for c in ["YRDIF/act/360", "YRDIF/ACT/365", "DATDIF/act/360", "DATDIF/Actual"]:
        q = ratio(ns(f"boundary/{c}/1901-2100"), ns(f"peer/{c}/1901-2100"))
        if q is not None:
            w(f"- {c} against the peer (Debian's binary): {q:.2f} × the peer's time.")
    for c in span_cases[:3]:
        goal(f"{c}: 10,000-year span within 1.2 × the 1-year span", 1.2,
             [("10,000 y against 1 y", ns(f"span/{c}/10000"), ns(f"span/{c}/1"))])
    w("")

    notes = os.path.join(os.path.dirname(output), "performance-notes.md")
    if os.path.exists(notes):
        w(open(notes).read().rstrip())
        w("")

    # Sections that other benchmark scripts write into the same report, each
    # between <!-- NAME: ... --> and <!-- /NAME -->, are kept as they stand.
    if os.path.exists(output):
        kept = re.findall(r"(<!-- ([a-z0-9-]+): .*?-->.*?<!-- /\2 -->)", open(output).read(), re.S)
        for section, _ in kept:
            w(section)
            w("")

    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    with open(output, "w") as out:
        out.write("\n".join(lines))
    print(f"bench-report: wrote {output}" + (f" and {plot}" if have_plot else ""), file=sys.stderr)



if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in ("rows", "report"):
        sys.exit("usage: bench_report.py rows PATH COUNT | report BENCH_JSON BATCH_TXT OUTPUT PLOT WORK REPETITIONS")
    (make_rows if sys.argv[1] == "rows" else report)(sys.argv[2:])
