# The arguments as R users pass them, and what R's habits make of them: a
# NULL or NA basis, numbers that are not dates, factors, texts that name no
# basis (one warning per call) and arrays. Each case is an expression and
# either its value, compared bit for bit with its attributes, with the one
# warning it gives (none unless the case names it), or the error it raises.

d <- function(...) as.Date(c(...))
starts <- d("2019-01-15", "2000-02-29")
ends <- d("2020-07-20", "2004-03-01")
loans <- data.frame(s = starts, e = ends, basis = c("ACT/360", "30/360"))
# A wrapper that passes its own basis on, given or not, as R code does.
age_or <- function(date1, date2, basis) yrdif(date1, date2, basis)
not_null <- "`basis` must be a character vector, not NULL.\n"
numbers_hint <- paste0("\ni For R's day counts (from 1970-01-01), use `as.Date(x, origin = \"1970-01-01\")`.",
                       "\ni For the host's day numbers (0 is 1960-01-01), use `host_days(x)`.")
unknown <- function(count, texts) {
  sprintf("%d %s NA because %s basis names no basis: %s.", count, if (count == 1) "element is" else "elements are",
          if (count == 1) "its" else "their", texts)
}
not_dates <- function(count, items) {
  sprintf("%d date %s, so %s NA: %s.", count, if (count == 1) "text is not a date" else "texts are not dates",
          if (count == 1) "its result is" else "their results are", items)
}
outside <- function(count, items) {
  sprintf("%d %s outside the usable range (1582-01-01 to 20000-12-26), so %s NA: %s.", count,
          if (count == 1) "date is" else "dates are", if (count == 1) "its result is" else "their results are", items)
}
no_form <- paste0("is not a date: write yyyy-mm-dd, or yyyy-mm-dd hh:mm[:ss[.fraction]] for a moment ",
                  "(a 'T' for the space allowed)")
long <- strrep("bogus ", 10)
odd_bytes <- rawToChar(as.raw(c(0x41, 0x43, 0x54, 0xff)))
grid <- function(x, names = NULL) structure(x, dim = c(2L, 2L), dimnames = names)
square <- grid(d("2019-01-15", "2000-02-29", "2021-03-31", "1990-06-15"), list(c("a", "b"), c("x", "y")))

cases <- list(
  # A NULL basis, as a misspelt column gives it, is an error; YRDIF's age
  # basis comes of leaving the argument out, also through a wrapper.
  list("NULL basis of datdif", quote(datdif(starts, ends, NULL)),
       error = paste0(not_null, 'i DATDIF needs a basis, such as "30/360" or "ACT/ACT".')),
  list("a misspelt column as datdif's basis", quote(datdif(loans$s, loans$e, loans$bassis)),
       error = paste0(not_null, 'i DATDIF needs a basis, such as "30/360" or "ACT/ACT".')),
  list("a misspelt column as yrdif's basis", quote(yrdif(loans$s, loans$e, loans$bassis)),
       error = paste0(not_null, "i For the age basis, leave `basis` out: `yrdif(date1, date2)`.")),
  list("yrdif's basis left out", quote(yrdif(starts, ends)), c(1 + 186 / 365, 4 + 1 / 365)),
  list("yrdif's basis left out through a wrapper", quote(age_or(starts, ends)), c(1 + 186 / 365, 4 + 1 / 365)),
  list("the column as basis", quote(datdif(loans$s, loans$e, loans$basis)), c(552, 1441)),
  # The bare NA is a missing basis, as NA_character_ is: NA results, no word.
  list("NA as yrdif's basis", quote(yrdif(starts, ends, NA)), c(NA_real_, NA_real_)),
  list("NA as datdif's basis", quote(datdif(starts, ends, NA)), c(NA_real_, NA_real_)),
  list("NA_character_ as basis", quote(yrdif(starts[1], ends[1], NA_character_)), NA_real_),
  list("NA among the bases", quote(datdif(starts, ends, c(NA, "30/360"))), c(NA, 1441)),
  list("logical NAs, one per element", quote(datdif(starts, ends, c(NA, NA))), c(NA_real_, NA_real_)),
  list("TRUE is no basis", quote(datdif(starts, ends, TRUE)),
       error = "`basis` must be a character vector, not a logical vector."),
  # Plain numbers are no dates: R's day counts and the host's differ by ten
  # years, and ifelse() drops the class of dates.
  list("ifelse() of dates", quote(yrdif(ifelse(is.na(starts), d("2019-06-30"), starts), ends)),
       error = paste0("`date1` must be a Date, POSIXct, character or host_days() vector, not a double vector.",
                      numbers_hint)),
  list("an integer", quote(datdif(starts, 17000L, "ACT/360")),
       error = paste0("`date2` must be a Date, POSIXct, character or host_days() vector, not an integer vector.",
                      numbers_hint)),
  list("R's day counts made dates", quote(datdif(as.Date(17911, origin = "1970-01-01"), ends[1], "30/360")), 545),
  list("the host's day numbers marked", quote(datdif(host_days(c(p = 21564, q = 21564L)), ends[1], "30/360")),
       c(p = 545, q = 545)),
  list("the host's day numbers of dates", quote(yrdif(host_days(day_numbers(starts)), ends, "ACT/ACT")),
       yrdif(starts, ends, "ACT/ACT")),
  list("the bare NA as dates", quote(yrdif(NA, c(NA, NA), "ACT/360")), c(NA_real_, NA_real_)),
  list("host_days() of NA", quote(datdif(host_days(NA), ends, "ACT/360")), c(NA_real_, NA_real_)),
  list("host_days() of a Date", quote(host_days(starts)),
       error = "`x` must be a double or integer vector of host day numbers, not an object of class <Date>."),
  list("host_days() of texts", quote(host_days("2019-01-15")),
       error = "`x` must be a double or integer vector of host day numbers, not a character vector."),
  # A factor of date texts is its labels, as a factor basis is.
  list("a factor of dates", quote(datdif(factor(c(a = "2019-01-15", b = NA)), "2020-07-20", "30/360")),
       c(a = 545, b = NA)),
  list("a factor of dates and bases", quote(datdif(factor("2021-03-31"), factor("2021-02-28"), factor("30/360"))),
       -30),
  list("a factor label that is no date", quote(yrdif(factor(c("2019-01-15", "2019-02-30")), "2020-07-20")),
       c(1 + 186 / 365, NA),
       warning = not_dates(1, '`date1[2]` "2019-02-30" is not a date of the calendar: February 2019 has 28 days')),
  # Texts are read as fnhost reads them: blanks around them, five-digit
  # years, a time of day (as write.csv writes POSIXct), the T form.
  list("texts with blanks and a five-digit year", quote(datdif(" 2019-01-15\t", c("2020-07-20 ", "10000-01-01"),
                                                                "ACT/ACT")),
       c(552, 2914986)),
  list("texts of moments", quote(day_numbers(c("2019-01-15 18:00:00", "2020-02-29T06:00", "1960-01-01 12:00"))),
       c(21564.75, 21974.25, 0.5)),
  list("a moment's text gives the Date's result",
       quote(yrdif("2019-01-15 23:59:59.999999", "2020-07-20 00:00:01", "ACT/ACT")),
       yrdif(d("2019-01-15"), d("2020-07-20"), "ACT/ACT")),
  # A text that is not a date gives NA, as as.Date() gives it, with one
  # warning per call: how many texts, and the first three, each with what is
  # wrong with it (in full once). A text of a recycled argument is one text.
  # "" (an empty field of a file), blanks and NA are missing dates: no word.
  list("a five-digit year with a leading zero", quote(datdif("09999-01-01", ends, "30/360")), c(NA_real_, NA),
       warning = not_dates(1, paste0('`date1[1]` "09999-01-01" is not a date: a year of five digits, from 10000 on, ',
                                     "has no leading zero (write yyyy-mm-dd up to 9999)"))),
  list("a moment past the day's end", quote(datdif(c(x = "2019-01-15 24:00"), ends[1], "30/360")), c(x = NA_real_),
       warning = not_dates(1, '`date1[1]` "2019-01-15 24:00" is not a moment: the hour 24 is not 0 to 23')),
  list("garbage among dates", quote(yrdif(c("2019-01-15", "garbage"), "2020-07-20", "ACT/360")), c(552 / 360, NA),
       warning = not_dates(1, paste('`date1[2]` "garbage"', no_form))),
  list("texts that are no dates in both arguments",
       quote(datdif(c("2019-01-15", "soon", "x"), c("later", "2020-07-20", "2020-02-30"), "ACT/ACT")),
       c(NA_real_, NA, NA),
       warning = not_dates(4, paste0('`date2[1]` "later" ', no_form, '; `date1[2]` "soon" is not a date; ',
                                     '`date1[3]` "x" is not a date and 1 other'))),
  list("the empty text, blanks and NA", quote(datdif(c("", " \t", NA, "2019-01-15"), "2020-07-20", "ACT/360")),
       c(NA_real_, NA, NA, 552)),
  list("the empty text of a recycled argument", quote(datdif("", ends, "ACT/360")), c(NA_real_, NA)),
  list("one text that is no date, recycled", quote(datdif("garbage", ends, "ACT/360")), c(NA_real_, NA),
       warning = not_dates(1, paste('`date1[1]` "garbage"', no_form))),
  # A text that names no basis gives NA with one warning per call: how many
  # elements, and the distinct texts, a few at most. Missing results from
  # missing dates or dates out of range are no basis's doing.
  list("a text that names no basis", quote(yrdif(starts[1], ends[1], "ACT/36S")), NA_real_,
       warning = unknown(1, '"ACT/36S"')),
  list("texts that name no basis among others",
       quote(datdif(starts[1], ends[1], c("ACT/36S", "XYZ", "30/360", "ACT/36S", NA))), c(NA, NA, 545, NA, NA),
       warning = unknown(3, '"ACT/36S" and "XYZ"')),
  list("one text for several dates, one missing", quote(datdif(c(starts, NA), ends[1], "bogus")), c(NA_real_, NA, NA),
       warning = unknown(2, '"bogus"')),
  list("missing dates", quote(datdif(starts[c(NA, 1)], ends[c(1, NA)], "bogus")), c(NA_real_, NA)),
  # A date outside the usable range gives NA with a warning of its own:
  # how many dates, and the first three. The ends of the range are dates.
  list("a date out of range", quote(yrdif(d("1581-12-31", "2019-01-15"), ends[1], c("ACT/ACT", "ACT/36S"))),
       c(NA_real_, NA), warning = c(outside(1, "`date1[1]` 1581-12-31"), unknown(1, '"ACT/36S"'))),
  list("a date out of range and a text that names no basis", quote(yrdif(d("1581-12-31"), ends[1], "ACT/36S")),
       NA_real_, warning = c(outside(1, "`date1[1]` 1581-12-31"), unknown(1, '"ACT/36S"'))),
  list("out of range with no basis", quote(yrdif(d("1581-12-31"), ends[1])), NA_real_,
       warning = outside(1, "`date1[1]` 1581-12-31")),
  list("the ends of the usable range", quote(datdif(d("1582-01-01"), "20000-12-26", "ACT/ACT")), 6727396),
  list("just past the ends, in every form",
       quote(datdif(c(d("1581-12-31"), NA, d("1582-01-01")), c("20000-12-27", "1500-01-01", "20000-12-26 23:59"),
                    "ACT/ACT")),
       c(NA_real_, NA, 6727396),
       warning = outside(3, '`date1[1]` 1581-12-31, `date2[1]` "20000-12-27" and `date2[2]` "1500-01-01"')),
  list("host day numbers past the ends", quote(datdif(host_days(c(-138062, 6589335.5, 6589336)), host_days(0),
                                                      "ACT/360")),
       c(NA_real_, -6589335, NA), warning = outside(2, "`date1[1]` -138062 and `date1[3]` 6589336")),
  list("moments past the end", quote(yrdif(as.POSIXct("1581-12-31 23:59:59", tz = "UTC"), ends[1])), NA_real_,
       warning = outside(1, "`date1[1]` 1581-12-31 23:59:59")),
  list("AGE for datdif", quote(datdif(starts[1], ends[1], c("AGE", "age"))), c(NA_real_, NA),
       warning = unknown(2, '"AGE" and "age"')),
  list("AGE for yrdif", quote(yrdif(starts[1], ends[1], "  age  ")), 1 + 186 / 365),
  list("many texts", quote(datdif(starts[1], ends[1], c("A", "B", "A", "C", "D", "E"))), rep(NA_real_, 6),
       warning = unknown(6, '"A", "B", "C" and 2 others')),
  list("a long text and odd bytes", quote(datdif(starts[1], ends[1], c(long, odd_bytes))), c(NA_real_, NA),
       warning = unknown(2, paste0('"', substr(long, 1, 37), '..." and "ACT\\xff"'))),
  # Arrays: dim and dimnames as base arithmetic gives them, from an argument
  # of the result's size.
  list("a matrix of dates", quote(datdif(square, ends[1], "30/360")),
       grid(c(545, 7340, -251, 10835), list(c("a", "b"), c("x", "y")))),
  list("a matrix as date2", quote(datdif(ends[1], square, "30/360")),
       grid(-c(545, 7340, -251, 10835), list(c("a", "b"), c("x", "y")))),
  list("the dimnames of date2's matrix", quote(datdif(unname(square), square, "30/360")),
       grid(rep(0, 4), dimnames(square))),
  list("a matrix of texts", quote(yrdif(grid(format(square)), "2020-07-20", "ACT/360")),
       grid(as.numeric(ends[1] - square) / 360)),
  list("a matrix of host day numbers", quote(datdif(host_days(grid(c(0, 1, 2, 3))), host_days(0), "ACT/360")),
       grid(c(0, -1, -2, -3))),
  list("a matrix of size 1 with more", quote(datdif(structure(starts[1], dim = c(1L, 1L)), ends, "30/360")),
       c(545, -5354)),
  list("matrices of two shapes", quote(datdif(square, structure(square, dim = c(1L, 4L), dimnames = NULL), "30/360")),
       error = "Can't combine `date1` (dim 2 x 2) with `date2` (dim 1 x 4): non-conformable arrays."))

test_that("every case gives its value, with its warning, or its error", {
  for (case in cases) {
    if (is.null(case$error)) {
      run <- with_warnings(eval(case[[2]]))
      value <- run$value
      expect(is.double(value) && identical(bytes(value), bytes(case[[3]])) &&
               identical(attributes(value), attributes(case[[3]])),
             sprintf("%s: %s gives %s", case[[1]], deparse1(case[[2]]),
                     paste(deparse(value), collapse = " ")))
      expect_identical(run$warnings, if (is.null(case$warning)) character() else case$warning, info = case[[1]])
    } else {
      expect_error(eval(case[[2]]), case$error, fixed = TRUE, info = case[[1]])
    }
  }
})

test_that("conditions have classes tryCatch selects, and the call they come from", {
  # Each expression, the classes its condition has before the general ones,
  # and the call it carries.
  conditions <- list(
    list(quote(datdif(0, ends, "30/360")), c("pelo_error_date", "pelo_error", "error")),
    list(quote(host_days("2019-01-15")), c("pelo_error_date", "pelo_error", "error")),
    list(quote(day_numbers(TRUE)), c("pelo_error_date", "pelo_error", "error")),
    list(quote(yrdif(starts, ends, NULL)), c("pelo_error_basis", "pelo_error", "error")),
    list(quote(datdif(starts, ends, 360)), c("pelo_error_basis", "pelo_error", "error")),
    list(quote(yrdif(starts, ends[c(1, 1, 1)])), c("pelo_error_size", "pelo_error", "error")),
    list(quote(datdif(square, structure(square, dim = c(1L, 4L), dimnames = NULL), "30/360")),
         c("pelo_error_size", "pelo_error", "error")),
    list(quote(yrdif(c("2019-01-15", "garbage"), ends)),
         c("pelo_warning_date_text", "pelo_warning_date", "pelo_warning_missing", "pelo_warning", "warning")),
    list(quote(day_numbers("2019-13-01")),
         c("pelo_warning_date_text", "pelo_warning_date", "pelo_warning_missing", "pelo_warning", "warning")),
    list(quote(datdif(d("1581-12-31"), ends, "ACT/ACT")),
         c("pelo_warning_date_range", "pelo_warning_date", "pelo_warning_missing", "pelo_warning", "warning")),
    list(quote(yrdif(starts, ends, "ACT/36S")),
         c("pelo_warning_basis", "pelo_warning_missing", "pelo_warning", "warning")))
  for (case in conditions) {
    caught <- tryCatch(eval(case[[1]]), pelo_error = identity, pelo_warning = identity)
    expect_identical(class(caught), c(case[[2]], "condition"), info = deparse1(case[[1]]))
    expect_identical(conditionCall(caught), case[[1]], info = deparse1(case[[1]]))
  }
  # Selected by their classes: the missing dates of a column, counted.
  counted <- 0
  value <- withCallingHandlers(yrdif(c("2019-01-15", "garbage", "1500-01-01"), ends[1], "bogus"),
                               pelo_warning_date = function(w) {
                                 counted <<- counted + 1
                                 invokeRestart("muffleWarning")
                               },
                               pelo_warning_basis = function(w) invokeRestart("muffleWarning"))
  expect_identical(counted, 2)
  expect_bits(value, c(NA_real_, NA, NA))
  # Inside mutate, the call is the one written in it.
  skip_if_not_installed("dplyr")
  frame <- data.frame(start = c("2019-01-15", "garbage"), end = "2020-07-20")
  caught <- NULL
  out <- withCallingHandlers(dplyr::mutate(frame, days = datdif(start, end, "ACT/360")),
                             pelo_warning_date_text = function(w) {
                               caught <<- w
                               invokeRestart("muffleWarning")
                             })
  expect_identical(conditionCall(caught), quote(datdif(start, end, "ACT/360")))
  expect_bits(out$days, c(552, NA))
})

test_that("arrays of dates take the dim and dimnames date1 - date2 has", {
  vector <- c(p = 1, q = 2, r = 3, s = 4) + as.Date("2020-01-01")
  bare <- grid(as.Date("2021-01-01") + 0:3)
  pairs <- list(list(square, ends[1]), list(ends[1], square), list(square, bare), list(bare, square),
                list(vector, square), list(square, vector), list(vector, ends[1]), list(ends[1], vector))
  for (pair in pairs) {
    expect_identical(attributes(datdif(pair[[1]], pair[[2]], "ACT/360")),
                     attributes(unclass(pair[[1]]) - unclass(pair[[2]])))
  }
})

test_that("day_numbers() gives the host day numbers yrdif() and datdif() see", {
  evening <- as.POSIXct("2020-07-19 23:30", tz = "America/New_York")
  expect_bits(day_numbers(d(x = "1960-01-01", y = "2019-01-15", z = NA)), c(x = 0, y = 21564, z = NA))
  expect_bits(day_numbers(as.POSIXct("2019-01-15 18:00", tz = "UTC")), 21564.75)
  expect_bits(day_numbers(c("2019-01-15", NA)), c(21564, NA))
  expect_bits(day_numbers(factor("1959-12-31")), -1)
  expect_bits(day_numbers(host_days(c(a = 1.5, b = NA))), c(a = 1.5, b = NA))
  expect_identical(attributes(day_numbers(square)), attributes(unclass(square)))
  expect_error(day_numbers(0), "`dates` must be a Date, POSIXct, character or host_days() vector, not a double",
               fixed = TRUE)
  # The moment's local date and time, as the functions read it: their
  # results on the day numbers are theirs on the moments, bit for bit.
  moments <- evening + c(0, 1800, NA)
  for (basis in c("ACT/ACT", "30/360", "AGE")) {
    expect_bits(yrdif(host_days(day_numbers(moments)), ends[1], basis), yrdif(moments, ends[1], basis))
  }
  expect_bits(datdif(host_days(day_numbers(evening)), d("2020-07-20"), "ACT/360"), 1)
})

test_that("host_days() marks numbers as they are, kept by subsetting and in data frames", {
  days <- host_days(c(a = 0, b = 21564.75, c = NA))
  expect_s3_class(days, "pelo_host_days")
  expect_identical(unclass(days), c(a = 0, b = 21564.75, c = NA))
  expect_identical(host_days(days), days)
  expect_identical(unclass(host_days(1:3)), 1:3)
  expect_s3_class(days[2:3], "pelo_host_days")
  expect_s3_class(days[[2]], "pelo_host_days")
  expect_bits(datdif(days[2], days[[1]], "ACT/360"), c(b = -21564))
  frame <- data.frame(start = days, end = host_days(rep(21564, 3)))
  expect_s3_class(frame$start, "pelo_host_days")
  expect_bits(datdif(frame$start, frame$end, "ACT/360"), c(21564, 0, NA))
  expect_output(print(days), "<host day numbers: 0 is 1960-01-01>", fixed = TRUE)
  # c() and ifelse() drop the mark, and then the numbers are refused again.
  expect_error(yrdif(c(days, days), ends[1]), "not a double vector", fixed = TRUE)
})

test_that("one warning per call over blocks, inside mutate, and none where no basis is unknown", {
  n <- 10007L
  bases <- rep(c("ACT/360", "ACT/36S"), length.out = n)
  run <- with_warnings(datdif(host_days(seq_len(n)), host_days(0L), bases))
  expect_identical(run$warnings, unknown(5003, '"ACT/36S"'))
  expect_identical(sum(is.na(run$value)), 5003L)
  expect_identical(with_warnings(datdif(host_days(seq_len(n)), host_days(0L), "ACT/365"))$warnings, character())
  skip_if_not_installed("dplyr")
  frame <- data.frame(start = starts, end = ends, basis = c("ACT/36S", "ACT/360"))
  expect_warning(out <- dplyr::mutate(frame, days = datdif(start, end, basis)), unknown(1, '"ACT/36S"'),
                 fixed = TRUE)
  expect_bits(out$days, c(NA, 1462))
})

test_that("?pelo is the package's help page", {
  for (topic in c("pelo", "pelo-package", "host_days", "day_numbers")) {
    expect_length(utils::help(topic, package = "pelo"), 1L)
  }
})
