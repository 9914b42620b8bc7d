#!/usr/bin/python3
"""Rows per second of yrdif and datdif in SQLite and PostgreSQL against each
engine's own difference of dates, in one run, over the same number of rows;
writes the table into docs/performance.md (between its sql-bench markers).

    bench/sql_bench.py [--build build] [--rows 10000000] [--repetitions 5] [--output docs/performance.md]

SQLite: an in-memory table of text dates ('YYYY-MM-DD', as SQLite keeps them),
the extension loaded through Python's sqlite3 (Debian's /usr/bin/python3);
the built-in is julianday(d2) - julianday(d1). PostgreSQL: a table of two date
columns on the throwaway server of scripts/with-postgres, timed with psql's
\\timing, one backend (no parallel workers) and JIT off, so that the figures
are the per-row cost of each expression; the built-in is d2 - d1. Every figure
is the median of the repetitions of one query computing sum(expression), the
queries run round by round."""

import argparse
import json
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import doc_section

BASES = ["30/360", "ACT/ACT", "ACT/360", "ACT/365"]
BEGIN, END = "<!-- sql-bench: written by bench/sql_bench.py -->", "<!-- /sql-bench -->"


def expressions(engine):
    """The cases, each (name, expression, the built-in expression of the same
    results or None), the engine's own difference of the dates first. For
    DATDIF's actual count and YRDIF's ACT/360 the engine has expressions of
    the same float8 results, checked equal row by row before any timing."""
    if engine == "sqlite":
        difference = "julianday(d2) - julianday(d1)"
        days, quotient = difference, f"({difference}) / 360"
        through = "{function}_through_modules"
    else:
        difference = "d2 - d1"
        days, quotient = "(d2 - d1)::float8", "(d2 - d1)::float8 / 360"
        through = None
    cases = [("built-in: " + difference, difference, None)]
    if days != difference:
        cases.append(("built-in: " + days, days, None))
    cases.append(("built-in: " + quotient, quotient, None))
    cases.append(("datdif(d1, d2, 'ACT/360')", "datdif(d1, d2, 'ACT/360')", days))
    cases += [(f"yrdif(d1, d2, '{basis}')", f"yrdif(d1, d2, '{basis}')", quotient if basis == "ACT/360" else None)
              for basis in BASES]
    cases.append(("yrdif(d1, d2) (age)", "yrdif(d1, d2)", None))
    if through:
        for function, expression in [("datdif", "datdif_through_modules(d1, d2, 'ACT/360')"),
                                     ("yrdif", "yrdif_through_modules(d1, d2, 'ACT/360')")]:
            cases.append((expression + " (through the modules)", expression, None))
    return cases


def check_same_results(run_count, cases):
    """Stops the benchmark where a built-in said to give a case's results does not."""
    for name, expression, same in cases:
        if same is None:
            continue
        differing = run_count(f"SELECT count(*) FROM t WHERE ({expression}) IS DISTINCT FROM ({same})")
        if differing != 0:
            sys.exit(f"sql_bench: {same} differs from {expression} on {differing} rows")


def sqlite_figures(build, rows, repetitions):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(os.path.join(build, "modules", "sqlite", "pelo"))
    db.execute("CREATE TABLE t (d1 TEXT, d2 TEXT)")
    # Days of 1970 to 2049 in a fixed scramble, half of the pairs reversed.
    db.execute("""WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < ? - 1)
                  INSERT INTO t SELECT date(2440588 + i * 7919 % 29220), date(2440588 + i * 104729 % 29220) FROM c""",
               (rows,))
    cases = expressions("sqlite")
    check_same_results(lambda query: db.execute(query).fetchone()[0], cases)
    times = {name: [] for name, _, _ in cases}
    # Round by round, so that a change in the machine's load falls on every case alike.
    for _ in range(repetitions):
        for name, expression, _ in cases:
            start = time.perf_counter()
            db.execute(f"SELECT sum({expression}) FROM t").fetchone()
            times[name].append(time.perf_counter() - start)
    return [(name, rows / statistics.median(times[name])) for name, _, _ in cases]


def postgresql_figures(rows, repetitions):
    """Run under scripts/with-postgres."""
    psql = os.environ["PSQL"]
    setup = f"""CREATE EXTENSION pelo;
CREATE TABLE t AS
  SELECT date '1970-01-01' + (i * 7919 % 29220)::int AS d1, date '1970-01-01' + (i * 104729 % 29220)::int AS d2
    FROM generate_series(0::bigint, {rows} - 1) AS i;
VACUUM ANALYZE t;
"""
    done = subprocess.run([psql, "-X", "-q", "-v", "ON_ERROR_STOP=1"], input=setup, text=True, capture_output=True)
    if done.returncode != 0:
        sys.exit("sql_bench: " + done.stderr)
    cases = expressions("postgresql")

    def run_count(query):
        done = subprocess.run([psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", query], text=True,
                              check=True, capture_output=True)
        return int(done.stdout.strip())

    check_same_results(run_count, cases)
    # The same evaluations through the modules: the setting, around each query.
    through = [(name + " (through the modules)", expression, None) for name, expression, _ in cases
               if expression in ("datdif(d1, d2, 'ACT/360')", "yrdif(d1, d2, 'ACT/360')")]
    queries = [f"SET pelo.through_modules = off; SELECT sum({expression}) FROM t;" for _, expression, _ in cases]
    queries += [f"SET pelo.through_modules = on; SELECT sum({expression}) FROM t;" for _, expression, _ in through]
    script = "SET max_parallel_workers_per_gather = 0;\nSET jit = off;\n"
    # A first run of each reads the table into the cache and binds the modules;
    # then round by round, as for SQLite.
    script += "".join(query + "\n" for query in queries) + "\\timing on\n"
    script += "".join(query + "\n" for query in queries) * repetitions
    out = subprocess.run([psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"], input=script, text=True,
                         check=True, capture_output=True).stdout
    # Each query is a SET (timed too, and dropped here) and the SELECT.
    times = [float(ms) / 1000 for ms in re.findall(r"^Time: ([0-9.]+) ms", out, re.M)][1::2]
    names = [name for name, _, _ in cases + through]
    assert len(times) == repetitions * len(names), out
    return [(name, rows / statistics.median(times[i::len(names)])) for i, name in enumerate(names)]


def table(title, figures, same):
    """The figures of one engine; `same` maps a case's name to the built-in of
    the same results."""
    builtin = figures[0][1]
    rates = dict(figures)
    lines = [f"#### {title}", "",
             "| expression | rows/s (millions) | × difference of the dates | × built-in of the same results |",
             "|---|---:|---:|---:|"]
    for name, rate in figures:
        base = same.get(name.replace(" (through the modules)", ""))
        versus = f"{rates['built-in: ' + base] / rate:.2f} (`{base}`)" if base else "–"
        lines.append(f"| `{name}` | {rate / 1e6:.2f} | {builtin / rate:.2f} | {versus} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--output", default="docs/performance.md")
    parser.add_argument("--postgresql-part", metavar="JSON", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.postgresql_part:
        with open(args.postgresql_part, "w") as out:
            json.dump(postgresql_figures(args.rows, args.repetitions), out)
        return

    build = os.path.abspath(args.build)
    with open("/proc/loadavg") as loadavg:
        load = loadavg.read().split()[0]
    sqlite = sqlite_figures(build, args.rows, args.repetitions)
    with tempfile.TemporaryDirectory() as work:
        part = os.path.join(work, "postgresql.json")
        env = dict(os.environ, PSQL=os.path.join(pg_bindir(build), "psql"))
        subprocess.run([os.path.join(os.path.dirname(__file__), "..", "scripts", "with-postgres"), build,
                        sys.executable, os.path.abspath(__file__), "--rows", str(args.rows), "--repetitions",
                        str(args.repetitions), "--postgresql-part", part], env=env, check=True)
        with open(part) as figures:
            postgresql = json.load(figures)

    processors = len(os.sched_getaffinity(0))
    same = {engine: {name: base for name, _, base in expressions(engine) if base}
            for engine in ("sqlite", "postgresql")}
    section = "\n\n".join([
        BEGIN,
        "## SQL hosts: rows per second",
        f"`bench/sql_bench.py`: `SELECT sum(expression)` over {args.rows:,} rows of two dates (days of 1970 to "
        f"2049, half of the pairs reversed), the median of {args.repetitions} runs taken round by round. "
        "'× difference of the dates' is the time per row over that of the engine's own difference of the same "
        "dates (an integer in PostgreSQL, whose sum costs less than a float8's); '× built-in of the same "
        "results' is over that of the engine's expression giving the same float8 results, checked equal on "
        "every row before the timing. SQLite "
        f"{sqlite3.sqlite_version} keeps the dates as text, which both the built-in and the extension parse on "
        "every row; PostgreSQL 15 runs the query in one backend with JIT off. The rows go through the host "
        "layer's column evaluation (the basis recognised once per statement), and through the modules where "
        "the name says so. The machine had "
        f"{processors} processors, and a load average of {load} when the run began (other work shares it).",
        table(f"SQLite {sqlite3.sqlite_version} (in memory, text dates)", sqlite, same["sqlite"]),
        table("PostgreSQL 15 (date columns, one backend)", postgresql, same["postgresql"]),
        END])
    print(section)
    doc_section.write_section(args.output, BEGIN, END, section)


def pg_bindir(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        config = re.search(r"^PELO_PG_CONFIG:FILEPATH=(.*)$", cache.read(), re.M).group(1)
    return subprocess.run([config, "--bindir"], capture_output=True, text=True, check=True).stdout.strip()


if __name__ == "__main__":
    main()
