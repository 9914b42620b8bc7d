#!/usr/bin/python3
"""Nanoseconds per row of yrdif and datdif in DuckDB against DuckDB's own
date_diff('day', d1, d2), on one thread and on DuckDB's threads (its default,
a thread per core), over the same in-memory table of DATE pairs; in every
DuckDB the build's tests use.

    bench/duckdb_bench.py [--build build] [--rows 10000000] [--repetitions 5]

Each figure is the least of the repetitions of one query computing
sum(expression) (on a shared machine, other load only adds time), so it holds
the scan and the sum as date_diff's does. The table: days of 1901 to 2100 in a
fixed scramble, half of the pairs reversed. The driver is the build's test
driver (tests/sql/duckdb_driver.cpp); DuckDB comes from the cache that
scripts/install-deps fills."""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sql"))
import duckdb_session  # noqa: E402

CASES = [
    ("date_diff('day', d1, d2) (DuckDB's own)", "date_diff('day', d1, d2)"),
    ("datdif(d1, d2, 'ACT/ACT')", "datdif(d1, d2, 'ACT/ACT')"),
    ("datdif(d1, d2, '30/360')", "datdif(d1, d2, '30/360')"),
    ("yrdif(d1, d2, 'ACT/360')", "yrdif(d1, d2, 'ACT/360')"),
    ("yrdif(d1, d2, 'ACT/365')", "yrdif(d1, d2, 'ACT/365')"),
    ("yrdif(d1, d2, 'ACT/ACT')", "yrdif(d1, d2, 'ACT/ACT')"),
    ("yrdif(d1, d2, '30/360')", "yrdif(d1, d2, '30/360')"),
    ("yrdif(d1, d2) (age)", "yrdif(d1, d2)"),
    # Through the modules' entry points, row by row, for comparison.
    ("datdif_through_modules(d1, d2, 'ACT/ACT')", "datdif_through_modules(d1, d2, 'ACT/ACT')"),
    ("yrdif_through_modules(d1, d2, 'ACT/360')", "yrdif_through_modules(d1, d2, 'ACT/360')"),
]


def cache():
    return os.environ.get("PELO_DUCKDB_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "pelo", "duckdb")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    os.environ["PELO_DUCKDB_DRIVER"] = os.path.join(args.build, "tests", "sql", "duckdb_driver")
    os.environ["PELO_DUCKDB_EXTENSION"] = os.path.join(args.build, "modules", "duckdb", "pelo.duckdb_extension")
    span = 73048  # 1901-01-01 to 2100-12-31
    make = (f"CREATE TABLE t AS SELECT DATE '1901-01-01' + (i * 7919 % {span})::INTEGER AS d1, "
            f"DATE '1901-01-01' + (i * 104729 % {span})::INTEGER AS d2 FROM range({args.rows}) r(i)")
    print(f"{args.rows} rows, {os.cpu_count()} cores; ns per row, the least of {args.repetitions} runs")
    for version in sorted(os.listdir(cache())):
        library = os.path.join(cache(), version)
        if not os.path.exists(os.path.join(library, "libduckdb.so")):
            continue
        statements = [make, "SELECT current_setting('threads')"]
        for threads in ("1", None):
            statements.append(f"SET threads = {threads}" if threads else "RESET threads")
            statements += [f"TIME SELECT sum({expression}) FROM t" for _, expression in CASES]
        outcomes = duckdb_session.run(statements, library, timing=args.repetitions)
        for outcome in outcomes:
            if isinstance(outcome, duckdb_session.Error):
                raise SystemExit(f"duckdb_bench: {outcome}")
        threads = outcomes[1][0][0]
        one = [seconds for seconds, _ in outcomes[3:3 + len(CASES)]]
        many = [seconds for seconds, _ in outcomes[4 + len(CASES):]]
        print(f"\nDuckDB {version}: one thread | {threads} threads (DuckDB's default) | per row / date_diff's")
        for (name, _), a, b in zip(CASES, one, many):
            ns1, nsn = a * 1e9 / args.rows, b * 1e9 / args.rows
            print(f"  {name:42} {ns1:7.2f} | {nsn:6.2f} | {ns1 / (one[0] * 1e9 / args.rows):5.2f} x, "
                  f"{nsn / (many[0] * 1e9 / args.rows):5.2f} x; scaling {a / b:5.2f}")


if __name__ == "__main__":
    main()
