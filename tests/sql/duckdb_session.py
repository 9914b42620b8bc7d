"""DuckDB through the test driver of this build (duckdb_driver, linked with
DuckDB's library through its C API): statements in, each statement's outcome
out, in a database that has loaded the built extension.

Environment: PELO_DUCKDB_DRIVER, PELO_DUCKDB_EXTENSION, and
PELO_DUCKDB_LIBRARIES, the directories of the DuckDB libraries to run it with
(one per DuckDB version, separated by ':'; each holds libduckdb.so)."""

import os
import re
import subprocess


def libraries():
    """The directories of every DuckDB the tests run, by version (the directory's name)."""
    return {os.path.basename(path): path for path in os.environ["PELO_DUCKDB_LIBRARIES"].split(":")}


def quote(text):
    """An SQL string literal of a text, as DuckDB reads it: quotes doubled."""
    return "'" + text.replace("'", "''") + "'"


class Error(Exception):
    """A statement DuckDB refused, with DuckDB's message."""


def value_of(text):
    """A value as the driver prints it: NULL, a double in %a, an integer, a
    BOOLEAN, else text (unescaped)."""
    if text == "NULL":
        return None
    if re.fullmatch(r"-?[0-9]+", text):
        return int(text)
    if text in ("true", "false"):
        return text == "true"
    if text.startswith(("0x", "-0x")) or text in ("inf", "-inf", "nan", "-nan"):
        return float.fromhex(text)
    out, escaped = [], False
    for c in text:
        if escaped:
            out.append("\n" if c == "n" else c)
            escaped = False
        elif c == "\\":
            escaped = True
        else:
            out.append(c)
    return "".join(out)


def split_row(line):
    if "\\" not in line:
        # Nothing escaped: every '|' separates two fields.
        return line.split("|")
    fields, current, escaped = [], [], False
    for c in line:
        if escaped:
            current.append("\\" + c)
            escaped = False
        elif c == "\\":
            escaped = True
        elif c == "|":
            fields.append("".join(current))
            current = []
        else:
            current.append(c)
    fields.append("".join(current))
    return fields


def without_leak_check():
    """LSAN_OPTIONS for a process that runs DuckDB: no leak check at its exit.
    In the address sanitizer's build, LeakSanitizer stops every thread of the
    process to look for leaks, and with DuckDB's threads it fails now and then
    in that stopping itself ("Tracer caught signal 11"), more often on a busy
    machine. The address checks stay on; the extension's own evaluation is
    checked for leaks by its test without DuckDB."""
    return ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "detect_leaks=0"]))


def run(statements, library, load=True, timing=None):
    """The outcome of each statement, in order: a list of rows (tuples of
    values), or an Error. With `timing`, a statement "TIME STATEMENT" runs
    that many times and its outcome is (least seconds, rows). The extension is
    loaded first unless `load` is false."""
    if any("\n" in statement for statement in statements):
        raise ValueError("a statement of the driver is one line")
    lines = ([f"LOAD {quote(os.environ['PELO_DUCKDB_EXTENSION'])}"] if load else []) + list(statements)
    command = [os.environ["PELO_DUCKDB_DRIVER"]] + (["--time", str(timing)] if timing else [])
    env = dict(os.environ, LD_LIBRARY_PATH=library, LSAN_OPTIONS=without_leak_check())
    out = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True, text=True, env=env)
    if out.returncode != 0:
        raise AssertionError(f"duckdb_driver failed ({out.returncode}):\n{out.stderr}")
    output = out.stdout.split("\n")
    outcomes = []
    at = 0
    while at < len(output) and output[at]:
        kind, _, rest = output[at].partition(" ")
        at += 1
        if kind == "error":
            outcomes.append(Error(value_of(rest)))
        elif kind == "time":
            seconds, rows = rest.split(" ")
            outcomes.append((float(seconds), int(rows)))
        elif kind == "rows":
            count = int(rest)
            outcomes.append([tuple(value_of(field) for field in split_row(line)) for line in output[at:at + count]])
            at += count
        else:
            raise AssertionError(f"duckdb_driver: unexpected line {output[at - 1]!r}")
    if len(outcomes) != len(lines):
        raise AssertionError(f"duckdb_driver gave {len(outcomes)} outcomes for {len(lines)} statements:\n{out.stderr}")
    if load and isinstance(outcomes[0], Error):
        raise AssertionError(f"the extension did not load: {outcomes[0]}")
    return outcomes[1:] if load else outcomes


def rows(statements, library):
    """The rows of each statement; an error is a failure of the test."""
    outcomes = run(statements, library)
    for statement, outcome in zip(statements, outcomes):
        if isinstance(outcome, Error):
            raise AssertionError(f"DuckDB refused {statement!r}: {outcome}")
    return outcomes
