# Bit equality with the modules called through the reference host. The table
# (made by the build with one entry-point call per row) holds the rows the SQL
# hosts are checked on, the guide's pairs of dates under every form of basis
# text, both orders, times of day, the range ends and failing values, with the
# bits of YRDIF with the basis, YRDIF with two arguments and DATDIF.

reference <- local({
  table <- utils::read.csv(test_path("reference_results.csv"), colClasses = "character", na.strings = character())
  result <- function(value, status) {
    out <- hex_doubles(value)
    # The module's missing value (with its status) is R's NA.
    out[status != "0"] <- NA_real_
    out
  }
  list(date1 = hex_doubles(table$date1), date2 = hex_doubles(table$date2), basis = hex_texts(table$basis),
       yrdif = result(table$yrdif, table$yrdif_status), yrdif2 = result(table$yrdif2, table$yrdif2_status),
       datdif = result(table$datdif, table$datdif_status))
})

test_that("the table reaches results and missing results of every function", {
  for (column in c("yrdif", "yrdif2", "datdif")) {
    expect_true(any(is.na(reference[[column]])) && any(!is.na(reference[[column]])))
  }
  expect_gt(length(reference$date1), 500)
})

# Each function, as (label, evaluation of one set of arguments, expected column).
calls <- list(
  list("yrdif with a basis", function(d1, d2, b) yrdif(d1, d2, b), "yrdif"),
  list("yrdif without one", function(d1, d2, b) yrdif(d1, d2), "yrdif2"),
  list("datdif", function(d1, d2, b) datdif(d1, d2, b), "datdif"))

test_that("day numbers give the reference bits, row by row and in one call", {
  n <- length(reference$date1)
  for (call in calls) {
    evaluate <- call[[2]]
    expected <- reference[[call[[3]]]]
    rows <- vapply(seq_len(n), function(i) evaluate(reference$date1[i], reference$date2[i], reference$basis[i]), 0)
    expect_bits(rows, expected)
    expect_bits(evaluate(reference$date1, reference$date2, reference$basis), expected)
  }
})

test_that("Date, IDate-like integer Dates and ISO texts of whole days give the same bits", {
  whole <- is.finite(reference$date1) & is.finite(reference$date2) &
    reference$date1 == floor(reference$date1) & reference$date2 == floor(reference$date2)
  as_date <- function(day) structure(day - 3653, class = "Date")
  as_integer_date <- function(day) structure(as.integer(day - 3653), class = "Date")
  # Four-digit years only: -138061 is 1582-01-01, 2936549 is 9999-12-31.
  printable <- whole & pmin(reference$date1, reference$date2) >= -138061 &
    pmax(reference$date1, reference$date2) <= 2936549
  for (call in calls) {
    evaluate <- call[[2]]
    expected <- reference[[call[[3]]]]
    expect_bits(evaluate(as_date(reference$date1[whole]), as_date(reference$date2[whole]), reference$basis[whole]),
                expected[whole])
    expect_bits(evaluate(as_integer_date(reference$date1[printable]), as_date(reference$date2[printable]),
                         reference$basis[printable]), expected[printable])
    expect_bits(evaluate(format(as_date(reference$date1[printable])), as_date(reference$date2[printable]),
                         reference$basis[printable]), expected[printable])
  }
})
