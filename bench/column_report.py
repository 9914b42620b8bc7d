#!/usr/bin/python3
"""The column evaluation beside the modules' per-call path: runs
bench/column_bench (which checks the column's bits and statuses against the
modules' on every pair before timing), takes the least time per element of
the repetitions, and writes the table into docs/performance.md between its
column-bench markers (or appends it).

    bench/column_report.py [--build build] [--repetitions 5] [--output docs/performance.md]
"""

import argparse
import json
import os
import subprocess
import sys

import doc_section

BEGIN, END = "<!-- column-bench: written by bench/column_report.py -->", "<!-- /column-bench -->"
KINDS = ("per-call", "column-one-lane", "column")


def figures(build, repetitions):
    program = os.path.join(build, "bench", "column_bench")
    if not os.access(program, os.X_OK):
        sys.exit(f"column_report: {program} not built (a build with benchmarks)")
    done = subprocess.run([program, f"--benchmark_repetitions={repetitions}", "--benchmark_format=json",
                           "--benchmark_enable_random_interleaving=true"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"column_report: {program} failed: {done.stderr.strip()}")
    listed = subprocess.run([program, "--benchmark_list_tests=true"], capture_output=True, text=True, check=True)
    order = [line.split("/", 1)[1] for line in listed.stdout.split() if line.startswith("per-call/")]
    least = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        kind, case = run["run_name"].split("/", 1)
        ns = 1e9 / run["items_per_second"]
        least[(kind, case)] = min(ns, least.get((kind, case), float("inf")))
    return order, least


def render(order, least, repetitions):
    cases = order
    lines = [
        BEGIN,
        "## The column evaluation",
        "",
        "`bench/column_report.py` runs `column_bench`: 2^20 fresh random pairs of whole day numbers of 1901 to "
        "2100 (either order), every pair evaluated in each iteration, the column's bits and statuses checked equal "
        "to the modules' on every pair first; the least of "
        f"{repetitions} repetitions, in nanoseconds per element of processor time, on a machine of "
        f"{len(os.sched_getaffinity(0))} processors shared with other work. **per call**: each element through "
        "the module's entry point (the reference host's `BlockCall`); **one lane**: the column evaluation one "
        "element at a time; **column**: as every host evaluates, the actual-day routes (YRDIF ACT/360 and ACT/365, "
        "DATDIF's actual bases) on the widest lanes the processor has.",
        "",
        "| case | per call ns | one lane ns | column ns | per call ÷ column |",
        "|---|---:|---:|---:|---:|",
    ]
    for case in cases:
        per_call, one, column = (least.get((kind, case)) for kind in KINDS)
        lines.append(f"| {case} | {per_call:.1f} | {one:.1f} | {column:.1f} | {per_call / column:.1f} |")
    lines.append(END)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--output", default="docs/performance.md")
    args = parser.parse_args()
    section = render(*figures(args.build, args.repetitions), args.repetitions)
    print(section)
    doc_section.write_section(args.output, BEGIN, END, section)


if __name__ == "__main__":
    main()
