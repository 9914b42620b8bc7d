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

# The rows whose result is missing because their basis text names no basis
# of the function, as the module's results tell: every text of the table is
# also evaluated on usable dates (those with a result of YRDIF's two-argument
# call), and a text that gives the missing value there names no basis. Rows
# with a NaN date are missing whatever the basis. Without a basis, none.
unknown_basis_rows <- function(column) {
  if (column == "yrdif2") return(rep(FALSE, length(reference$basis)))
  usable <- !is.na(reference$yrdif2)
  names_none <- unique(reference$basis[usable & is.na(reference[[column]])])
  !is.na(reference$date1) & !is.na(reference$date2) & reference$basis %in% names_none
}

test_that("the table has texts that name no basis, also beside dates out of range", {
  for (column in c("yrdif", "datdif")) {
    unknown <- unknown_basis_rows(column)
    expect_gt(sum(unknown & !is.na(reference$yrdif2)), 10)
    expect_gt(sum(unknown & is.na(reference$yrdif2)), 0)
    # Missing results that come from the dates alone: no warning is due.
    expect_gt(sum(is.na(reference[[column]]) & !unknown & !is.na(reference$date1) & !is.na(reference$date2)), 10)
  }
})

test_that("day numbers give the reference bits, row by row and in one call, warning of texts that name no basis", {
  n <- length(reference$date1)
  date1 <- host_days(reference$date1)
  date2 <- host_days(reference$date2)
  # The dates outside the usable range, of which one warning of their own
  # tells, apart from the warning of the bases.
  outside <- function(day) !is.na(day) & (day < host_day_number("1582-01-01") | day >= 6589336)
  outside_dates <- sum(outside(reference$date1)) + sum(outside(reference$date2))
  expect_gt(outside_dates, 10)
  range_warning <- sprintf("^%d dates are outside the usable range [(]1582-01-01 to 20000-12-26[)], ", outside_dates)
  for (call in calls) {
    evaluate <- call[[2]]
    expected <- reference[[call[[3]]]]
    unknown <- unknown_basis_rows(call[[3]])
    rows <- lapply(seq_len(n), function(i) {
      with_warnings(evaluate(date1[i], date2[i], reference$basis[i]), apart = "pelo_warning_date_range")
    })
    expect_identical(vapply(rows, function(row) length(row$apart), 0L),
                     as.integer(outside(reference$date1) | outside(reference$date2)), info = call[[1]])
    expect_bits(vapply(rows, function(row) row$value, 0), expected)
    warned <- vapply(rows, function(row) length(row$warnings), 0L)
    expect_identical(warned, as.integer(unknown), info = call[[1]])
    if (any(unknown)) {
      expect_match(unlist(lapply(rows, `[[`, "warnings")),
                   '^1 element is NA because its basis names no basis: ".*"[.]$')
    }
    whole <- with_warnings(evaluate(date1, date2, reference$basis), apart = "pelo_warning_date_range")
    expect_bits(whole$value, expected)
    expect_length(whole$apart, 1L)
    expect_match(whole$apart, range_warning)
    if (any(unknown)) {
      expect_length(whole$warnings, 1L)
      expect_match(whole$warnings, sprintf("^%d elements are NA because their basis names no basis: ", sum(unknown)))
    } else {
      expect_identical(whole$warnings, character())
    }
  }
})

test_that("Date, IDate-like integer Dates and ISO texts of whole days give the same bits", {
  whole <- is.finite(reference$date1) & is.finite(reference$date2) &
    reference$date1 == floor(reference$date1) & reference$date2 == floor(reference$date2)
  as_date <- function(day) host_day_0 + day
  as_integer_date <- function(day) structure(as.integer(unclass(host_day_0) + day), class = "Date")
  # Four-digit years only.
  printable <- whole & pmin(reference$date1, reference$date2) >= host_day_number("1582-01-01") &
    pmax(reference$date1, reference$date2) <= host_day_number("9999-12-31")
  for (call in calls) {
    evaluate <- call[[2]]
    expected <- reference[[call[[3]]]]
    # The bits of the rows, and the warning the same rows give as day numbers.
    same <- function(date1, date2, rows) {
      # The warning of dates outside the range shows them as given: compared apart, by its count.
      run <- with_warnings(evaluate(date1, date2, reference$basis[rows]), apart = "pelo_warning_date_range")
      expect_bits(run$value, expected[rows])
      as_days <- with_warnings(evaluate(host_days(reference$date1[rows]), host_days(reference$date2[rows]),
                                        reference$basis[rows]), apart = "pelo_warning_date_range")
      expect_identical(run$warnings, as_days$warnings)
      expect_identical(sub(":.*", "", run$apart), sub(":.*", "", as_days$apart))
    }
    same(as_date(reference$date1[whole]), as_date(reference$date2[whole]), whole)
    same(as_integer_date(reference$date1[printable]), as_date(reference$date2[printable]), printable)
    same(format(as_date(reference$date1[printable])), as_date(reference$date2[printable]), printable)
  }
})
