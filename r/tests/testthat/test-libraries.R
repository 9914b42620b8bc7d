# Agreement with other R packages on the conventions they share with ours,
# and every known difference stated as what it is. RQuantLib takes numeric
# day-counter codes and dates from 1901 to 2199; clock counts whole years.

# Pairs of dates in 1901-2199 in both orders: every first and last day of a
# month and 28 February, in common, leap and century years and at the ends of
# the range, each with every other, and seeded random pairs.
pairs <- local({
  years <- c(1901, 1904, 1999, 2000, 2007, 2020, 2100, 2199)
  year <- rep(years, each = 12)
  month <- rep(1:12, length(years))
  firsts <- as.Date(sprintf("%d-%02d-01", year, month))
  lasts <- as.Date(sprintf("%d-%02d-01", year + (month == 12), month %% 12 + 1)) - 1
  special <- sort(unique(c(firsts, lasts, as.Date(sprintf("%d-02-28", years)))))
  grid <- expand.grid(i = seq_along(special), j = seq_along(special))
  set.seed(20261215)
  span <- as.numeric(as.Date(c("1901-01-01", "2199-12-31")))
  random <- function() .Date(floor(stats::runif(5000, span[1], span[2] + 1)))
  list(date1 = c(special[grid$i], random()), date2 = c(special[grid$j], random()))
})
day_of <- function(x) format(x, "%m-%d")
is_last_of_february <- function(x) format(x, "%m") == "02" & format(x + 1, "%d") == "01"

test_that("the table reaches every month end, both orders and the range ends", {
  expect_gt(length(pairs$date1), 40000)
  expect_true(any(pairs$date1 < pairs$date2) && any(pairs$date1 > pairs$date2))
  expect_equal(range(c(pairs$date1, pairs$date2)), as.Date(c("1901-01-01", "2199-12-31")))
  expect_true(all(c("02-28", "02-29", "03-31", "12-31") %in% day_of(pairs$date1)))
})

test_that("RQuantLib's actual day counters give our bits, except ACT/ACT's last place", {
  skip_if_not_installed("RQuantLib")
  d1 <- pairs$date1
  d2 <- pairs$date2
  n <- length(d1)
  # Its codes: 0 Actual360, 1 Actual365Fixed, 10 ActualActual.ISDA. It does
  # not recycle, so a code per pair.
  for (convention in list(list(0, "ACT/360"), list(1, "ACT/365"))) {
    code <- rep(convention[[1]], n)
    expect_bits(RQuantLib::yearFraction(d1, d2, code), yrdif(d1, d2, convention[[2]]))
    expect_bits(RQuantLib::dayCount(d1, d2, code), datdif(d1, d2, convention[[2]]))
  }
  # ActualActual.ISDA needs the first day of the year after the later date,
  # which past 2199 it does not have: no date in 2199.
  expect_error(RQuantLib::yearFraction(as.Date("2199-01-01"), as.Date("2199-06-01"), 10), "out of bound")
  usable <- d1 < as.Date("2199-01-01") & d2 < as.Date("2199-01-01")
  d1 <- d1[usable]
  d2 <- d2[usable]
  code <- rep(10, length(d1))
  expect_bits(RQuantLib::dayCount(d1, d2, code), datdif(d1, d2, "ACT/ACT"))
  # The same days of each year over the same lengths of year, summed in
  # another order: equal, or one or two units apart in the last place.
  theirs <- RQuantLib::yearFraction(d1, d2, code)
  ours <- yrdif(d1, d2, "ACT/ACT")
  last_place <- abs(theirs - ours) / (.Machine$double.eps * pmax(1, 2^floor(log2(abs(ours)))))
  expect_lte(max(last_place), 2)
  expect_gt(mean(theirs == ours), 0.5)
})

test_that("RQuantLib's 30/360 US counts a day more after the last of February", {
  skip_if_not_installed("RQuantLib")
  # Thirty360.USA (code 14) of QuantLib 1.29 tests the second date's 31st
  # before it moves a first date on the last of February to the 30th: so from
  # the last of February to a 31st it counts one day more than ours.
  expect_equal(RQuantLib::dayCount(as.Date("2007-02-28"), as.Date("2007-03-31"), 14), 31)
  expect_equal(datdif(as.Date("2007-02-28"), as.Date("2007-03-31"), "30/360"), 30)
  forward <- pairs$date1 <= pairs$date2
  d1 <- pairs$date1[forward]
  d2 <- pairs$date2[forward]
  theirs <- RQuantLib::dayCount(d1, d2, rep(14, length(d1)))
  one_more <- is_last_of_february(d1) & format(d2, "%d") == "31"
  expect_gt(sum(one_more), 100)
  expect_equal(theirs - datdif(d1, d2, "30/360"), as.double(one_more))
  # Backwards it adjusts the dates in the order given, where ours adjusts the
  # earlier date as the first and negates: those pairs are not compared.
  expect_equal(RQuantLib::dayCount(as.Date("1901-01-31"), as.Date("1901-01-01"), 14), -29)
  expect_equal(datdif(as.Date("1901-01-31"), as.Date("1901-01-01"), "30/360"), -30)
})

test_that("clock's whole years are our completed years, except from a 29 February", {
  skip_if_not_installed("clock")
  d1 <- pairs$date1
  d2 <- pairs$date2
  ages <- yrdif(d1, d2)
  theirs <- clock::date_count_between(d1, d2, "year")
  # Our age completes a year born on 29 February on the 28th, in leap years
  # too; clock waits for the same month and day, so on a 28 February it
  # counts one year fewer in either order.
  earlier <- pmin(d1, d2)
  later <- pmax(d1, d2)
  one_fewer <- day_of(earlier) == "02-29" & day_of(later) == "02-28" & format(earlier, "%Y") != format(later, "%Y")
  expect_gt(sum(one_fewer), 10)
  expect_equal(trunc(ages) - theirs, sign(ages) * one_fewer)
  expect_equal(clock::date_count_between(as.Date("2000-02-29"), as.Date(c("2001-02-28", "2004-02-28")), "year"),
               c(0, 3))
  expect_bits(yrdif(as.Date("2000-02-29"), as.Date(c("2001-02-28", "2004-02-28"))), c(1, 4))
})
