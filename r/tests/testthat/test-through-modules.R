# The elements go through the host layer's column evaluation unless
# options(pelo.through_modules = TRUE) sends each through the modules' entry
# points: the same bits, NA and the warnings of bases that name none included.

test_that("through the modules gives the column evaluation's bits", {
  set.seed(33)
  d1 <- runif(20000, -140000, 6600000)
  d1[seq(1, length(d1), by = 7)] <- floor(d1[seq(1, length(d1), by = 7)])
  d2 <- d1 + sample(-3000:3000, length(d1), replace = TRUE)
  d2[seq(2, length(d2), by = 5)] <- d1[seq(2, length(d2), by = 5)] + 1e-9
  d1[seq(3, length(d1), by = 97)] <- NA
  d1 <- host_days(d1)
  d2 <- host_days(d2)
  texts <- c("30/360", "ACT/ACT", "act/360", "ACT/365", "AGE", "Actual", "bogus", "", " 360 ", NA)
  bases <- sample(texts, length(d1), replace = TRUE)
  both <- function(f) {
    column <- withCallingHandlers(f(), warning = function(w) invokeRestart("muffleWarning"))
    old <- options(pelo.through_modules = TRUE)
    on.exit(options(old))
    modules <- withCallingHandlers(f(), warning = function(w) invokeRestart("muffleWarning"))
    expect_bits(column, modules)
  }
  both(function() yrdif(d1, d2, bases))
  both(function() datdif(d1, d2, bases))
  both(function() yrdif(d1, d2))
  both(function() yrdif(d1, d2, "ACT/365"))
  both(function() datdif(as.Date("2019-01-15") + 0:999, as.Date("2020-07-20"), "ACT/ACT"))
})

test_that("any number of threads gives the same bits", {
  set.seed(34)
  d1 <- host_days(floor(runif(200000, -138061, 6589336)) + sample(c(0, 0.5), 200000, replace = TRUE))
  d2 <- host_days(floor(runif(200000, -138061, 6589336)))
  bases <- sample(c("30/360", "ACT/ACT", "AGE", "act/360", "bogus", NA), 200000, replace = TRUE)
  one <- suppressWarnings(yrdif(d1, d2, bases, threads = 1))
  for (threads in c(2, 3, 7, -1)) {
    expect_bits(suppressWarnings(yrdif(d1, d2, bases, threads = threads)), one)
  }
  expect_bits(datdif(d1, d2, "ACT/ACT", threads = 4), datdif(d1, d2, "ACT/ACT", threads = 1))
  # The warning counts the same elements whatever the threads.
  expect_warning(yrdif(d1, d2, bases, threads = 5), sprintf("^%d elements are NA", sum(bases == "bogus", na.rm = TRUE)))
})

test_that("threads out of bounds are errors that say the bounds", {
  day <- host_days(0)
  for (threads in list(0, 257, 1.5, NA, "2", c(1, 2))) {
    expect_error(yrdif(day, day, "ACT/360", threads = threads), "`threads` must be")
  }
})
