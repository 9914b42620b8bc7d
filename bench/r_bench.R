# Times the R package per element on 10^3, 10^5 and 10^6 pairs of Dates
# (uniform over 1901-2199, no NA), against base R's difference of Dates over
# 365 and, when installed, lubridate's time_length of an interval in years.
# Each run evaluates 10^6 elements in all (repeating the call on smaller
# sizes); each figure is the least of three runs, in nanoseconds per element.
#
#   Rscript bench/r_bench.R [LIBRARY]    (LIBRARY: where pelo is installed,
#                                         e.g. build/r/library after ctest -L R)

Sys.setenv(TZ = "UTC")
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(pelo))
have_lubridate <- requireNamespace("lubridate", quietly = TRUE)

set.seed(20261215)
first <- as.numeric(as.Date("1901-01-01"))
last <- as.numeric(as.Date("2199-12-31"))

per_element <- function(f, n) {
  calls <- max(1L, as.integer(1e6 / n))
  best <- Inf
  for (run in 1:3) {
    started <- proc.time()[["elapsed"]]
    for (call in seq_len(calls)) f()
    best <- min(best, proc.time()[["elapsed"]] - started)
  }
  best / (n * calls) * 1e9
}

rows <- list()
for (n in c(1e3, 1e5, 1e6)) {
  d1 <- structure(floor(runif(n, first, last)), class = "Date")
  d2 <- structure(floor(runif(n, first, last)), class = "Date")
  candidates <- list(
    "pelo yrdif ACT/ACT" = function() yrdif(d1, d2, "ACT/ACT"),
    "pelo yrdif age" = function() yrdif(d1, d2),
    "pelo datdif 30/360" = function() datdif(d1, d2, "30/360"),
    "base as.numeric(d2 - d1) / 365" = function() as.numeric(d2 - d1) / 365)
  if (have_lubridate) {
    candidates[["lubridate time_length(interval, \"year\")"]] <-
      function() lubridate::time_length(lubridate::interval(d1, d2), "year")
  }
  for (name in names(candidates)) {
    rows[[length(rows) + 1L]] <- data.frame(pairs = format(n, scientific = TRUE), what = name,
                                            ns_per_element = round(per_element(candidates[[name]], n), 1))
  }
}
table <- do.call(rbind, rows)
print(reshape(table, idvar = "what", timevar = "pairs", direction = "wide"), row.names = FALSE)
if (!have_lubridate) message("lubridate is not installed (scripts/install-deps --bench installs it): left out")
