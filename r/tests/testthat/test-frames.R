# The functions inside data.table's := and dplyr's mutate, by group too.

frame <- data.frame(
  start = as.Date(c("2019-01-15", "2000-02-29", "2021-03-31", "1990-06-15")),
  end = as.Date(c("2020-07-20", "2004-02-28", "2021-02-28", "2020-06-15")),
  basis = c("ACT/360", "AGE", "30/360", "AGE"),
  book = c("a", "b", "a", "b"))
years <- c(552 / 360, 4, -32 / 360, 30)
days <- c(545, 1438, -30, 10800)

test_that("data.table's := adds the columns", {
  skip_if_not_installed("data.table")
  # Run as user code runs it (data.table reads := only in code that knows it).
  user <- new.env(parent = globalenv())
  user$table <- data.table::as.data.table(frame)
  evalq({
    table[, years := yrdif(start, end, basis)]
    table[, days := datdif(start, end, "30/360"), by = book]
  }, user)
  table <- user$table
  expect_bits(table$years, years)
  expect_bits(table$days, days)
})

test_that("dplyr's mutate adds the columns", {
  skip_if_not_installed("dplyr")
  out <- dplyr::mutate(frame, years = yrdif(start, end, basis))
  out <- dplyr::mutate(dplyr::group_by(out, book), days = datdif(start, end, "30/360"))
  expect_bits(out$years, years)
  expect_bits(out$days, days)
})
