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
