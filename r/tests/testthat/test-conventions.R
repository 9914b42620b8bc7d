# R's conventions, one case per row: what the arguments may be, how they
# recycle, how NA, names, time zones and bad arguments come out. Each case is
# an expression and either its value, compared bit for bit, with the one
# warning it gives (none unless the case names it), or the error it raises.

d <- function(...) as.Date(c(...))
ny_evening <- as.POSIXct("2020-07-19 23:30:00", tz = "America/New_York")   # 2020-07-20 03:30 UTC
tokyo_morning <- as.POSIXct("2020-07-20 00:30:00", tz = "Asia/Tokyo")      # 2020-07-19 15:30 UTC
last_microsecond <- as.POSIXct("2020-07-19 23:59:59", tz = "Europe/Paris") + 0.999999
noon_utc <- as.POSIXct("2020-07-20 12:00:00", tz = "UTC")
end_day <- host_day_number("2020-07-20")

cases <- list(
  # Sizes: one value goes with any size, others must be equal; 0 with 1 is 0.
  list("date1 of size 1", quote(yrdif(d("2019-01-15"), d("2020-07-20", "2020-01-15"), "ACT/360")),
       c(552 / 360, 365 / 360)),
  list("basis of size 1 and one per element",
       quote(datdif(d("2019-01-15"), d("2020-07-20"), c("30/360", "ACT/ACT", "AGE"))), c(545, 552, NA),
       warning = '1 element is NA because its basis names no basis: "AGE".'),
  list("size 0 with size 1", quote(yrdif(as.Date(character()), d("2020-07-20"), "ACT/360")), numeric()),
  list("size 0 with size 2", quote(yrdif(as.Date(character()), d("2020-07-20", "2020-01-15"))),
       error = "Can't recycle `date1` (size 0) to match `date2` (size 2)."),
  list("sizes 2 and 3", quote(datdif(d("2019-01-15"), d("2020-07-20", "2020-01-15"), c("ACT", "30", "365"))),
       error = "Can't recycle `date2` (size 2) to match `basis` (size 3)."),
  # NA in any argument is NA in that element; so is a text that names no basis.
  list("NA dates and bases",
       quote(datdif(d("2019-01-15", NA, "2019-01-15", "2019-01-15", "2019-01-15"),
                    host_days(c(end_day, end_day, NaN, end_day, end_day)),
                    c("ACT/360", "ACT/360", "ACT/360", NA, "XYZ"))), c(552, NA, NA, NA, NA),
       warning = '1 element is NA because its basis names no basis: "XYZ".'),
  list("the bare NA", quote(yrdif(NA, d("2020-07-20"))), NA_real_),
  list("a date outside the usable range", quote(yrdif(d("1581-12-31"), d("2020-07-20"), "ACT/ACT")), NA_real_,
       warning = paste0("1 date is outside the usable range (1582-01-01 to 20000-12-26), so its result is NA: ",
                        "`date1[1]` 1581-12-31.")),
  # Names as base arithmetic gives them: date1's, else date2's, at full size.
  list("names of date1", quote(datdif(host_days(c(a = 0, b = 1)), host_days(10), "ACT/360")), c(a = 10, b = 9)),
  list("names of date2 when date1 is recycled", quote(datdif(host_days(0), host_days(c(x = 10, y = 11)), "ACT/360")),
       c(x = 10, y = 11)),
  list("no names from a recycled date1", quote(datdif(host_days(c(a = 0)), host_days(c(10, 11)), "ACT/360")),
       c(10, 11)),
  # Dates: Date (double or integer, as IDate), texts, host day numbers.
  list("integer Date", quote(datdif(structure(17911L, class = "Date"), d("2020-07-20"), "30/360")), 545),
  list("ISO texts", quote(yrdif("2019-01-15", c("2020-07-20", NA))), c(1 + 186 / 365, NA)),
  list("a text that is no date", quote(yrdif(c("2019-01-15", "2019-02-30"), "2020-07-20")), c(1 + 186 / 365, NA),
       warning = paste0('1 date text is not a date, so its result is NA: `date1[2]` "2019-02-30" is not a date of ',
                        "the calendar: February 2019 has 28 days.")),
  list("day number 0 is 1960-01-01", quote(datdif(host_days(0L), d("1960-01-02", "1959-12-31"), "ACT/360")),
       c(1, -1)),
  list("fractions of day numbers are times of day", quote(yrdif(host_days(21564.75), host_days(21564.25), "ACT/ACT")),
       -0),
  # POSIXct is read in its own time zone: the local date and time of the moment.
  list("POSIXct late in the evening west of UTC", quote(datdif(ny_evening, d("2020-07-20"), "ACT/360")), 1),
  list("POSIXct early in the morning east of UTC", quote(datdif(d("2020-07-19"), tokyo_morning, "ACT/360")), 1),
  list("the last microsecond of a day", quote(datdif(last_microsecond, d("2020-07-20"), "ACT/360")), 1),
  list("POSIXlt", quote(datdif(as.POSIXlt(ny_evening), d("2020-07-20"), "ACT/360")), 1),
  list("a moment after midnight of its own day", quote(yrdif(noon_utc, d("2020-07-20"), "ACT/ACT")), -0),
  # Bases: read by the module, one or one per element; YRDIF's default is age.
  list("no basis is the age basis", quote(yrdif(d("2000-02-29", "1990-06-15"), d("2004-03-01", "2020-06-14"))),
       c(4 + 1 / 365, 29 + 364 / 365)),
  list("NULL basis is no way to ask for the age basis", quote(yrdif(d("2000-02-29"), d("2004-03-01"), NULL)),
       error = paste0("`basis` must be a character vector, not NULL.\n",
                      "i For the age basis, leave `basis` out: `yrdif(date1, date2)`.")),
  list("case and blanks", quote(yrdif(d("2019-01-15"), d("2020-07-20"), c("act/360", "  Actual  "))),
       c(552 / 360, 351 / 365 + 201 / 366)),
  list("a factor basis", quote(datdif(d("2021-03-31"), d("2021-02-28"), factor("30/360"))), -30),
  list("a basis that is no text", quote(datdif(d("2019-01-15"), d("2020-07-20"), 1)),
       error = "`basis` must be a character vector, not a double vector."),
  list("DATDIF needs its basis", quote(datdif(d("2019-01-15"), d("2020-07-20"))),
       error = 'argument "basis" is missing, with no default'),
  list("a date of another type", quote(yrdif(list("2019-01-15"), d("2020-07-20"))),
       error = "`date1` must be a Date, POSIXct, character or host_days() vector, not a list vector."),
  list("TRUE is no date", quote(yrdif(d("2019-01-15"), TRUE)),
       error = "`date2` must be a Date, POSIXct, character or host_days() vector, not a logical vector."))

test_that("every case gives its value or its error", {
  for (case in cases) {
    if (is.null(case$error)) {
      run <- with_warnings(eval(case[[2]]))
      value <- run$value
      expect(is.double(value) && identical(bytes(value), bytes(case[[3]])) &&
               identical(names(value), names(case[[3]])),
             sprintf("%s: %s gives %s", case[[1]], deparse1(case[[2]]), paste(sprintf("%a", value), collapse = " ")))
      expect_identical(run$warnings, if (is.null(case$warning)) character() else case$warning, info = case[[1]])
    } else {
      expect_error(eval(case[[2]]), case$error, fixed = TRUE, info = case[[1]])
    }
  }
})

test_that("IDate columns give what Date gives", {
  skip_if_not_installed("data.table")
  starts <- data.table::as.IDate(c("2019-01-15", "2000-02-29", NA))
  ends <- as.Date(c("2020-07-20", "2004-02-28", "2004-02-28"))
  expect_true(is.integer(unclass(starts)))
  expect_bits(yrdif(starts, ends, "ACT/ACT"), yrdif(as.Date(starts), ends, "ACT/ACT"))
  expect_bits(datdif(ends, starts, "30/360"), c(-545, -1438, NA))
})

test_that("long vectors of several blocks, ALTREP sequences and the session's zone", {
  n <- 10007L
  days <- seq_len(n)   # a compact ALTREP sequence, read without expanding it
  # Marked as host day numbers, the sequence is wrapped, not expanded.
  expect_bits(datdif(host_days(0L), host_days(days), rep(c("ACT/360", "ACT/365"), length.out = n)), as.double(days))
  expect_bits(datdif(host_days(days), host_days(days[n:1]), "ACT/ACT"), as.double(days[n:1] - days))
  old <- Sys.getenv("TZ")
  on.exit(Sys.setenv(TZ = old))
  Sys.setenv(TZ = "America/New_York")
  local_evening <- as.POSIXct("2020-07-19 23:30:00")   # no tzone: the session's zone
  expect_bits(datdif(local_evening, d("2020-07-20"), "ACT/360"), 1)
})
