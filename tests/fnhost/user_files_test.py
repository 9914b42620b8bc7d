"""fnhost batch on files as pandas and R write them with their defaults: date
columns with times of day, missing values, quoted texts, an index or row
names, other delimiters. Each file is written by pandas itself (to_csv) or by R
itself (write.csv, write.csv2, through Rscript), run through the real fnhost,
and every result and status must be the Python package's on the same values.

Environment (from ctest): FNHOST, RSCRIPT, and PYTHONPATH holding the built
package pelo."""

import csv
import os
import struct
import subprocess
import tempfile
import unittest

import numpy as np
import pandas as pd

import pelo

FNHOST = os.environ["FNHOST"]
RSCRIPT = os.environ["RSCRIPT"]
MISSING_STATUS = 120836


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def fnhost_batch(path, function, *options):
    """The result and status fnhost batch appends to each row, read back as
    the csv module reads the file."""
    done = subprocess.run([FNHOST, "batch", "--header", *options, function, path], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"fnhost batch {' '.join(options)} {function} failed: {done.stderr}")
    delimiter = ","
    for option, value in zip(options, options[1:]):
        if option in ("-d", "--delimiter"):
            delimiter = "\t" if value == "tab" else value
    rows = list(csv.reader(done.stdout.splitlines(), delimiter=delimiter))
    header, rows = rows[0], rows[1:]
    assert header[-2:] == ["result", "status"], header
    return [(row[-2], int(row[-1])) for row in rows]


class FilesOfPandasAndR(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def expect_same(self, got, function, start, end, basis):
        """fnhost's outcomes are the package's results and statuses, bit for bit."""
        evaluate = pelo.yrdif if function == "YRDIF" else pelo.datdif
        values, statuses = evaluate(start, end, basis, status=True)
        values, statuses = np.asarray(values), np.asarray(statuses)
        self.assertEqual(len(got), len(values))
        for i, (text, status) in enumerate(got):
            with self.subTest(function=function, row=i, text=text):
                self.assertEqual(status, int(statuses[i]))
                if text == ".":
                    self.assertEqual(status, MISSING_STATUS)
                    self.assertTrue(np.isnan(values[i]))
                else:
                    self.assertEqual(bits(float(text)), bits(float(values[i])))

    def test_pandas_datetime_columns_with_missing_values_index_and_delimiters(self):
        frame = pd.DataFrame({
            "start": pd.to_datetime(["2019-01-15 13:45:30.123456", None, "2000-02-29 00:00:00", "1990-06-15 23:59:59",
                                     "2021-03-31 06:00:00", "2020-05-05 12:00:00"]),
            "end": pd.to_datetime(["2020-07-20 08:00:00", "2020-07-20", None, "2020-06-15 00:00:01",
                                   "2021-02-28 18:30:00.5", "2020-05-05 11:59:59.999999"]),
            "basis": ["ACT/ACT", "30/360", "ACT/365", "AGE", "30/360", "ACT/36S"],
            "amount": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5],
        })
        calls = frame[["start", "end", "basis"]]
        # index=False: the columns alone; then the default, whose index is an unnamed first column.
        calls.to_csv(self.path("plain.csv"), index=False)
        frame.to_csv(self.path("indexed.csv"))
        frame.to_csv(self.path("semicolon.csv"), sep=";", index=False)
        frame.to_csv(self.path("tab.tsv"), sep="\t", index=False)
        for function in ("YRDIF", "DATDIF"):
            self.expect_same(fnhost_batch(self.path("plain.csv"), function), function, frame.start, frame.end,
                             frame.basis)
            for name, options in [("indexed.csv", ["--columns", "start,end,basis"]),
                                  ("indexed.csv", ["--columns", "2,3,4"]),
                                  ("semicolon.csv", ["--delimiter", ";", "--columns", "start,end,basis"]),
                                  ("tab.tsv", ["-d", "tab", "-c", "1,2,3"])]:
                with self.subTest(file=name, options=options):
                    self.expect_same(fnhost_batch(self.path(name), function, *options), function, frame.start,
                                     frame.end, frame.basis)

    def test_pandas_zoned_columns_are_read_at_their_wall_clock(self):
        start = pd.to_datetime(["2019-01-15 23:30:00", "2020-02-29 00:15:00"]).tz_localize("Asia/Tokyo")
        end = pd.to_datetime(["2020-07-20 00:30:00", "2021-02-28 23:45:00"]).tz_localize("America/New_York")
        frame = pd.DataFrame({"start": start, "end": end, "basis": ["ACT/ACT", "30/360"]})
        frame.to_csv(self.path("zoned.csv"), index=False)
        with open(self.path("zoned.csv")) as written:
            self.assertIn("+09:00", written.read())
        for function in ("YRDIF", "DATDIF"):
            self.expect_same(fnhost_batch(self.path("zoned.csv"), function), function, frame.start, frame.end,
                             frame.basis)

    def test_r_dates_and_moments_with_na_quotes_and_row_names(self):
        script = r"""
            args <- commandArgs(trailingOnly = TRUE)
            frame <- data.frame(
              start = as.Date(c("2019-01-15", NA, "2000-02-29", "1990-06-15", "2021-03-31")),
              end = as.POSIXct(c("2020-07-20 08:00:00", "2020-07-20 00:00:00", NA, "2020-06-15 00:00:01",
                                 "2021-02-28 18:30:00"), tz = "UTC"),
              basis = c("ACT/ACT", "30/360", "ACT/365", "AGE", "30/360"))
            write.csv(frame, file.path(args[1], "plain.csv"), row.names = FALSE)
            write.csv(frame, file.path(args[1], "row-names.csv"))
            write.csv2(frame, file.path(args[1], "csv2.csv"), row.names = FALSE)
        """
        done = subprocess.run([RSCRIPT, "--vanilla", "-e", script, self.work.name], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("plain.csv")) as written:
            text = written.read()
        self.assertIn("NA", text)
        self.assertIn('"ACT/ACT"', text)
        start = pd.Series(pd.to_datetime(["2019-01-15", None, "2000-02-29", "1990-06-15", "2021-03-31"]))
        end = pd.Series(pd.to_datetime(["2020-07-20 08:00:00", "2020-07-20", None, "2020-06-15 00:00:01",
                                        "2021-02-28 18:30:00"]))
        basis = pd.Series(["ACT/ACT", "30/360", "ACT/365", "AGE", "30/360"])
        for function in ("YRDIF", "DATDIF"):
            for name, options in [("plain.csv", []), ("row-names.csv", ["--columns", "start,end,basis"]),
                                  ("csv2.csv", ["--delimiter", ";"])]:
                with self.subTest(file=name):
                    self.expect_same(fnhost_batch(self.path(name), function, *options), function, start, end, basis)


if __name__ == "__main__":
    unittest.main()
