"""The ways the tables through every host reach the hosts beside the Python
package: SQLite through Python's sqlite3 module with the built extension
loaded, psql against the server of scripts/with-postgres, and Rscript on the
installed R package. DuckDB is reached through duckdb_session.py.

Environment: PELO_SQLITE_EXTENSION, PSQL (with the PG* variables
scripts/with-postgres sets), PELO_RSCRIPT with R_LIBS holding the installed
package."""

import os
import sqlite3
import subprocess


def sqlite_connection():
    """A connection to an in-memory database with the built extension loaded."""
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(os.environ["PELO_SQLITE_EXTENSION"])
    return connection


def psql(script, *arguments):
    """The lines psql prints for a script (unaligned, tuples only, stopping
    at the first error), run with `arguments` before it; a failure of psql is a
    failure of the test, with psql's message."""
    run = subprocess.run([os.environ["PSQL"], "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", *arguments],
                         input=script, capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise AssertionError(f"psql failed: {run.stderr}")
    return run.stdout.splitlines()


def rscript(program, arguments=(), input=b""):
    """The standard output (bytes) of an R program run by Rscript on the
    installed package, in UTC and a UTF-8 locale; a failure of R is a failure
    of the test, with R's message."""
    run = subprocess.run([os.environ["PELO_RSCRIPT"], "--vanilla", "-e", program, *arguments], input=input,
                         capture_output=True, env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"), check=False)
    if run.returncode != 0:
        raise AssertionError(f"Rscript failed:\n{run.stderr.decode(errors='replace')}")
    return run.stdout
