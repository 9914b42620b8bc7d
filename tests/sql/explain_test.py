"""The working of a result through every host: for a table of telling calls
(each basis, month ends, 29 February, reversed and equal dates, a time of day,
a long span, a date before the usable range, texts that name no basis), the
JSON document of fnhost explain --json, byte for byte, from the Python
package's pelo.explain, the R package's pelo_explain() (when the build has it),
SQLite's and DuckDB's pelo_explain (in every DuckDB of the build, on
date, timestamp and text dates) and, as jsonb, PostgreSQL's pelo_explain (jsonb keeps
the document's values, not its bytes: its keys in its own order, and numbers
as numeric, which has no negative zero; the bits of each result stay in the
document as text).

Runs under scripts/with-postgres. Environment: PSQL, PELO_FNHOST,
PELO_SQLITE_EXTENSION, PYTHONPATH holding the built package, for DuckDB those
of duckdb_session.py (without them the DuckDB test is skipped), and for R
PELO_RSCRIPT with R_LIBS holding the installed package."""

import datetime
import decimal
import json
import os
import subprocess
import unittest

import duckdb_session
import hosts
import pelo

# (function, date1, date2, basis or None): dates as yyyy-mm-dd, or with a time
# of day as hh:mm, which every host reads as the same date value.
CALLS = [
    ("YRDIF", "2019-01-15", "2020-07-20", "ACT/ACT"),
    ("YRDIF", "2019-01-15", "2020-07-20", "ACT/360"),
    ("YRDIF", "2019-01-15", "2020-07-20", "act/365"),
    ("YRDIF", "2019-01-15", "2020-07-20", None),
    ("YRDIF", "2019-01-31", "2019-03-31", "30/360"),
    ("DATDIF", "2021-03-31", "2021-02-28", "30/360"),
    ("DATDIF", "2020-02-29", "2021-02-28", "30/360"),
    ("YRDIF", "2000-02-29", "2004-03-01", "AGE"),
    ("YRDIF", "2020-07-20", "2019-01-15", "30/360"),
    ("YRDIF", "2020-07-20", "2019-01-15", "ACT/ACT"),
    ("YRDIF", "2019-06-30", "2019-06-30", "ACT/ACT"),
    ("DATDIF", "2019-06-30", "2019-06-30", "ACT/365"),
    ("YRDIF", "2019-01-15 18:00", "2020-07-20 06:00", "ACT/ACT"),
    # One calendar day, date 1 the later: the sign applied to no days, -0.
    ("YRDIF", "2019-06-30 18:00", "2019-06-30 06:00", "ACT/ACT"),
    ("YRDIF", "1960-01-01", "2400-06-30", "ACT/ACT"),
    ("DATDIF", "1582-01-01", "9999-12-31", "ACT/ACT"),
    ("YRDIF", "1581-12-31", "2020-07-20", "ACT/ACT"),
    ("DATDIF", "2019-01-15", "2020-07-20", "AGE"),
    ("YRDIF", "2019-01-15", "2020-07-20", "  30 / 360 é "),
    ("YRDIF", "2019-01-15", "2020-07-20", "bogus"),
]


def fnhost(function, date1, date2, basis):
    arguments = [os.environ["PELO_FNHOST"], "explain", "--json", function, date1, date2]
    run = subprocess.run(arguments + ([basis] if basis is not None else []), capture_output=True, check=True)
    return run.stdout.decode("utf-8")


def python_date(text):
    if " " in text:
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M")
    return datetime.date.fromisoformat(text)


def python_document(function, date1, date2, basis):
    return pelo.explain(function, python_date(date1), python_date(date2), basis).to_json()


def sqlite_documents():
    connection = hosts.sqlite_connection()
    documents = []
    for function, date1, date2, basis in CALLS:
        if basis is None:
            row = connection.execute("SELECT pelo_explain(?, ?, ?)", (function, date1, date2)).fetchone()
        else:
            row = connection.execute("SELECT pelo_explain(?, ?, ?, ?)", (function, date1, date2, basis)).fetchone()
        documents.append(row[0])
    return documents


def sql_text(text):
    return "'" + text.replace("'", "''") + "'"


def postgresql_documents():
    statements = []
    for function, date1, date2, basis in CALLS:
        kind = "timestamp" if " " in date1 else "date"
        arguments = [sql_text(function), f"{kind} {sql_text(date1)}", f"{kind} {sql_text(date2)}"]
        if basis is not None:
            arguments.append(sql_text(basis))
        statements.append(f"SELECT pelo_explain({', '.join(arguments)})::text;\n")
    return hosts.psql("CREATE EXTENSION IF NOT EXISTS pelo;\n" + "".join(statements), "-d", "postgres")


def duckdb_documents(library):
    """Each call's document twice: its dates typed (date or timestamp), and as text."""
    statements = []
    for function, date1, date2, basis in CALLS:
        kind = "TIMESTAMP" if " " in date1 else "DATE"
        extra = f", {sql_text(basis)}" if basis is not None else ""
        statements.append(f"SELECT pelo_explain({sql_text(function)}, {kind} {sql_text(date1)}, "
                          f"{kind} {sql_text(date2)}{extra}), pelo_explain({sql_text(function)}, "
                          f"{sql_text(date1)}, {sql_text(date2)}{extra})")
    return [row for [row] in duckdb_session.rows(statements, library)]


R_PROGRAM = r"""
options(warn = 2)
calls <- read.delim(file("stdin"), header = FALSE, colClasses = "character", na.strings = "\\N",
                    encoding = "UTF-8", quote = "")
as_date <- function(text) if (grepl(" ", text)) as.POSIXct(text, tz = "UTC") else text
for (i in seq_len(nrow(calls))) {
  call <- calls[i, ]
  working <- if (is.na(call[[4]])) {
    pelo::pelo_explain(call[[1]], as_date(call[[2]]), as_date(call[[3]]))
  } else {
    pelo::pelo_explain(call[[1]], as_date(call[[2]]), as_date(call[[3]]), enc2utf8(call[[4]]))
  }
  cat(working$json, "\f\n", sep = "")
}
"""


def r_documents():
    rows = "".join("\t".join(field if field is not None else "\\N" for field in call) + "\n" for call in CALLS)
    return hosts.rscript(R_PROGRAM, input=rows.encode("utf-8")).decode("utf-8").split("\f\n")[:-1]


def values(document):
    """The document as values, numbers exactly as written."""
    return json.loads(document, parse_float=decimal.Decimal)


class ExplainThroughEveryHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = [fnhost(*call) for call in CALLS]
        # The table reaches a missing result and a negative zero.
        results = [values(document)["result"] for document in cls.expected]
        assert any(result["missing"] for result in results)
        assert any(result["bits"] == "0x8000000000000000" for result in results)

    def check(self, host, documents):
        self.assertEqual(len(documents), len(CALLS), host)
        for call, document, expected in zip(CALLS, documents, self.expected):
            self.assertEqual(document, expected, f"{host}: {call}")

    def test_python(self):
        self.check("Python", [python_document(*call) for call in CALLS])

    def test_sqlite(self):
        self.check("SQLite", sqlite_documents())

    @unittest.skipUnless(os.environ.get("PELO_DUCKDB_DRIVER"), "the build has no DuckDB extension")
    def test_duckdb(self):
        for version, library in duckdb_session.libraries().items():
            rows = duckdb_documents(library)
            self.check(f"DuckDB {version} (typed dates)", [typed for typed, _ in rows])
            self.check(f"DuckDB {version} (text dates)", [text for _, text in rows])

    @unittest.skipUnless(os.environ.get("PELO_RSCRIPT"), "the build has no R package")
    def test_r(self):
        self.check("R", r_documents())

    def test_postgresql_as_jsonb(self):
        documents = postgresql_documents()
        self.assertEqual(len(documents), len(CALLS))
        for call, document, expected in zip(CALLS, documents, self.expected):
            self.assertEqual(values(document), values(expected), f"PostgreSQL: {call}")


if __name__ == "__main__":
    unittest.main()
