# pelo_explain(): the host layer's working of one call, reached with the dates the
# package reads. The same date value in any of R's forms gives the same
# document; the object holds the working's result (NA when missing), status,
# steps, agreement, document, text and picture; what is not one call is an
# error that names the argument.

test_that("one date value in any of R's forms gives one working", {
  reference <- pelo_explain("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/ACT")
  forms <- list(
    "2019-01-15",
    factor("2019-01-15"),
    structure(17911L, class = "Date"),
    as.POSIXct("2019-01-15", tz = "UTC"),
    as.POSIXlt("2019-01-15", tz = "UTC"),
    host_days(21564)
  )
  for (form in forms) {
    expect_identical(pelo_explain("yrdif", form, as.Date("2020-07-20"), "ACT/ACT")$json, reference$json)
  }
  # A moment: its date value, with the time of day as a fraction.
  evening <- pelo_explain("YRDIF", as.POSIXct("2019-01-15 18:00", tz = "UTC"), as.Date("2020-07-20"), "ACT/ACT")
  dates <- evening$steps[[1]]$facts
  expect_identical(dates$date1$value, 21564.75)
  expect_identical(evening$result, reference$result)
})

test_that("the object holds the working and prints its text", {
  working <- pelo_explain("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")
  expect_s3_class(working, "pelo_explanation")
  expect_bits(working$result, yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360"))
  expect_identical(working$status, 0L)
  expect_true(working$agrees)
  expect_identical(vapply(working$steps, function(step) step$step, ""),
                   c("dates", "basis", "order", "calendar", "actual_days", "result"))
  expect_identical(working$steps[[5]]$facts$days, 552L)
  expect_match(working$text, "^YRDIF\\(2019-01-15, 2020-07-20, \"ACT/360\"\\) in module pelomane\n")
  expect_output(print(working), "552 / 360 = 1.5333333333333334", fixed = TRUE)
  expect_identical(format(working), working$text)
  expect_match(working$svg, "^<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n<svg ")

  # The age basis without a basis text, and a missing result: NA, its status,
  # the step that decided it.
  age <- pelo_explain("YRDIF", "2000-02-29", "2004-03-01")
  expect_identical(age$steps[[2]]$facts$basis, "AGE")
  missing <- pelo_explain("DATDIF", as.Date(NA), as.Date("2020-01-01"), "ACT/ACT")
  expect_identical(missing$result, NA_real_)
  expect_identical(missing$status, 120836L)
  expect_identical(missing$steps[[1]]$lines[[1]], "date 1 is not usable: it is the missing value")
})

test_that("what is not one call is an error that says so", {
  day <- as.Date("2020-01-01")
  expect_error(pelo_explain("DATDIF", day, day), "DATDIF takes 3 arguments, not 2", fixed = TRUE)
  expect_error(pelo_explain("INTCK", day, day), "explain knows YRDIF and DATDIF, not \"INTCK\"", fixed = TRUE)
  expect_error(pelo_explain(c("YRDIF", "DATDIF"), day, day), "`fun` must be \"YRDIF\" or \"DATDIF\"", fixed = TRUE)
  expect_error(pelo_explain("YRDIF", c(day, day), day),
               "`date1` must be one date: pelo_explain works out one call, not 2.", fixed = TRUE)
  expect_error(pelo_explain("YRDIF", day, 18262), "`date2` must be a Date, POSIXct, character or host_days() vector",
               fixed = TRUE)
  expect_error(pelo_explain("YRDIF", day, day, NULL), "`basis` must be a character vector, not NULL.", fixed = TRUE)
  expect_error(pelo_explain("YRDIF", day, day, c("ACT/ACT", "30/360")), "`basis` must be one text", fixed = TRUE)
  expect_error(pelo_explain("YRDIF", day, day, NA), "`basis` is NA", fixed = TRUE)
})

test_that("a text that is not a date is the missing date, with the functions' warning and classes", {
  day <- as.Date("2020-01-01")
  expect_warning(working <- pelo_explain("YRDIF", "2020-13-01", day, "ACT/ACT"),
                 '1 date text is not a date, so its result is NA: `date1[1]` "2020-13-01" is not a date of the calendar',
                 fixed = TRUE, class = "pelo_warning_date_text")
  expect_identical(working$json, pelo_explain("YRDIF", NA, day, "ACT/ACT")$json)
  expect_identical(working$steps[[1]]$lines[[1]], "date 1 is not usable: it is the missing value")
  expect_identical(pelo_explain("YRDIF", "", day)$result, NA_real_)
  for (call in list(quote(pelo_explain("DATDIF", day, day)), quote(pelo_explain("INTCK", day, day)))) {
    caught <- tryCatch(eval(call), error = identity)
    expect_s3_class(caught, "pelo_error_function")
    expect_identical(conditionCall(caught), call)
  }
  expect_s3_class(tryCatch(pelo_explain("YRDIF", day, day, c("A", "B")), error = identity), "pelo_error_size")
})

test_that("pelo_explain masks nothing and nothing masks it: with dplyr attached too", {
  expect_false("explain" %in% getNamespaceExports("pelo"))
  expect_true("pelo_explain" %in% getNamespaceExports("pelo"))
  skip_if_not_installed("dplyr")
  # A session as users start one: pelo, then dplyr, and the other order.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  for (order in list(c("pelo", "dplyr"), c("dplyr", "pelo"))) {
    writeLines(c(sprintf("suppressPackageStartupMessages(library(%s))", order),
                 'working <- pelo_explain("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")',
                 'cat(working$result == 552 / 360, identical(explain, dplyr::explain), sep = "\n")'), script)
    out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), stdout = TRUE, stderr = TRUE)
    expect_identical(out, c("TRUE", "TRUE"), info = paste(order, collapse = ", "))
  }
})
