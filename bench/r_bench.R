# Speed of the R package pelo per element on fresh random pairs of Dates, per
# basis: on one thread through the host layer's column evaluation (the
# package's default), through the modules' entry points
# (options(pelo.through_modules = TRUE)), beside the fastest base R code we
# know that gives the same bits, and beside the Python package on the same
# pairs; then on 1, 2, 4, 6 and every processor this process may use.
#
#   Rscript bench/r_bench.R [--build build] [--pairs 1e7] [--runs 5] [--seed N] [--python /usr/bin/python3]
#                           [--write docs/performance.md]
#
# The package is loaded from BUILD/r/library (where `ctest -L R` installs it),
# the Python package from BUILD/python (--python none leaves it out). The pairs
# are drawn anew for each run of the script (--seed repeats a draw): whole days
# uniform over 1901-01-01..2100-12-31, independently, so either order. Every
# result is first checked bit for bit (identical(num.eq = FALSE)) against pelo
# on one thread: through the modules, every number of threads, the base R code
# and the Python package. Each figure is the least wall time of --runs runs
# (the variants of a case take turns, so that the machine's load weighs on all
# alike), in ns per element, a new result vector each time. With --write the
# section replaces the one between the "r-bench" markers of the given file (or
# follows the Python package's section). Nothing here is a test: timings are
# printed, not checked.

options(warn = 1)
Sys.setenv(TZ = "UTC")
started <- Sys.time()
arguments <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, arguments)
  if (is.na(at)) default else arguments[at + 1L]
}
build <- option("--build", "build")
pairs <- as.numeric(option("--pairs", "1e7"))
runs <- as.integer(option("--runs", "5"))
seed <- as.integer(option("--seed", as.character(as.integer(as.numeric(Sys.time()) %% 1e6))))
python <- option("--python", "/usr/bin/python3")
write_to <- option("--write", NA)
.libPaths(c(file.path(build, "r", "library"), .libPaths()))
suppressPackageStartupMessages(library(pelo))

# Processors: those of the machine, and those this process may run on (its
# affinity), which bound the thread counts timed.
processors <- parallel::detectCores()
allowed <- length(parallel::mcaffinity())
if (allowed < 1L) allowed <- processors
thread_counts <- sort(unique(c(1L, 2L, 4L, 6L, allowed)))
thread_counts <- thread_counts[thread_counts <= allowed]

load_average <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
load_before <- load_average()
huge_pages <- tryCatch(sub(".*\\[(.*)\\].*", "\\1", readLines("/sys/kernel/mm/transparent_hugepage/enabled")),
                       error = function(e) "unknown")

# ---- The pairs ---------------------------------------------------------------

set.seed(seed)
span <- as.numeric(as.Date(c("1901-01-01", "2100-12-31")))
d1 <- .Date(floor(stats::runif(pairs, span[1], span[2] + 1)))
d2 <- .Date(floor(stats::runif(pairs, span[1], span[2] + 1)))

# ---- Base R code for each convention ----------------------------------------
# Whole-vector operations on the Dates' day counts; the calendar dates from
# as.POSIXlt (R's own breakdown, in C; a breakdown in integer arithmetic over
# whole vectors costs about the same).

calendar <- function(days) {
  parts <- as.POSIXlt(.Date(days))
  list(year = parts$year + 1900L, month = parts$mon + 1L, day = parts$mday)
}
is_leap <- function(y) y %% 4L == 0L & (y %% 100L != 0L | y %% 400L == 0L)

# US 30/360 from s to e in the roles given, with the month-end steps in order.
base_days_30_360 <- function(s, e) {
  a <- calendar(s)
  b <- calendar(e)
  first_february_end <- a$month == 2L & a$day == 28L + is_leap(a$year)
  second_february_end <- b$month == 2L & b$day == 28L + is_leap(b$year)
  day1 <- a$day
  day2 <- b$day
  day2[first_february_end & second_february_end] <- 30L
  day1[first_february_end] <- 30L
  day2[day2 == 31L & day1 >= 30L] <- 30L
  day1[day1 == 31L] <- 30L
  360L * (b$year - a$year) + 30L * (b$month - a$month) + (day2 - day1)
}

# Days (since 1970-01-01) of calendar dates.
base_days_of <- function(y, m, d) {
  y <- y - (m <= 2L)
  era <- y %/% 400L
  of_era <- y - era * 400L
  of_year <- (153L * ((m + 9L) %% 12L) + 2L) %/% 5L + d - 1L
  era * 146097L + of_era * 365L + of_era %/% 4L - of_era %/% 100L + of_year - 719468L
}

# Days from a fixed origin to each date that lie in leap years: the whole
# leap years before the date's year, and the days of its own year before it.
leap_days_before <- function(days, year) {
  before <- year - 1L
  jan_1 <- base_days_of(year, 1L, 1L)
  366 * (before %/% 4L - before %/% 100L + before %/% 400L) + ifelse(is_leap(year), days - jan_1, 0)
}

# Actual/actual year fraction from s to e (s <= e): common / 365 + leap / 366.
base_split_fraction <- function(s, e, year_s, year_e) {
  leap <- leap_days_before(e, year_e) - leap_days_before(s, year_s)
  (e - s - leap) / 365 + leap / 366
}

base <- list(
  yrdif_30_360 = function(a, b) base_days_30_360(unclass(a), unclass(b)) / 360,
  yrdif_act_360 = function(a, b) (as.numeric(b) - as.numeric(a)) / 360,
  yrdif_act_365 = function(a, b) (as.numeric(b) - as.numeric(a)) / 365,
  yrdif_act_act = function(a, b) {
    x <- unclass(a)
    y <- unclass(b)
    s <- pmin(x, y)
    e <- pmax(x, y)
    value <- base_split_fraction(s, e, calendar(s)$year, calendar(e)$year)
    later <- x > y
    value[later] <- -value[later]
    value
  },
  yrdif_age = function(a, b) {
    x <- unclass(a)
    y <- unclass(b)
    s <- calendar(pmin(x, y))
    e <- calendar(pmax(x, y))
    # Each end point in a leap year moved out of it (the start a year back,
    # the end a year on), 29 February becoming 28 February.
    leap_s <- is_leap(s$year)
    leap_e <- is_leap(e$year)
    s$year <- s$year - leap_s
    e$year <- e$year + leap_e
    s$day[leap_s & s$month == 2L & s$day == 29L] <- 28L
    e$day[leap_e & e$month == 2L & e$day == 29L] <- 28L
    value <- base_split_fraction(base_days_of(s$year, s$month, s$day), base_days_of(e$year, e$month, e$day),
                                 s$year, e$year) - (leap_s + leap_e)
    later <- x > y
    value[later] <- -value[later]
    value[x == y] <- 0
    value
  },
  datdif_30_360 = function(a, b) {
    x <- unclass(a)
    y <- unclass(b)
    count <- base_days_30_360(pmin(x, y), pmax(x, y))
    later <- x > y
    count[later] <- -count[later]
    as.numeric(count)
  },
  datdif_actual = function(a, b) as.numeric(b) - as.numeric(a))

# The R code shown in the table for each.
base_shown <- c(
  yrdif_30_360 = "as.POSIXlt parts, the four month-end steps, days / 360",
  yrdif_act_360 = "(as.numeric(b) - as.numeric(a)) / 360",
  yrdif_act_365 = "(as.numeric(b) - as.numeric(a)) / 365",
  yrdif_act_act = "pmin/pmax, as.POSIXlt years, leap-year days, common / 365 + leap / 366, sign",
  yrdif_age = "pmin/pmax, as.POSIXlt parts moved out of leap years, their split less the moves, sign",
  datdif_30_360 = "pmin/pmax, the 30/360 count of the ordered dates, sign",
  datdif_actual = "as.numeric(b) - as.numeric(a)")

cases <- list(
  list(key = "yrdif_30_360", name = "YRDIF 30/360", f = "yrdif", basis = "30/360"),
  list(key = "yrdif_act_act", name = "YRDIF ACT/ACT", f = "yrdif", basis = "ACT/ACT"),
  list(key = "yrdif_act_360", name = "YRDIF ACT/360", f = "yrdif", basis = "ACT/360"),
  list(key = "yrdif_act_365", name = "YRDIF ACT/365", f = "yrdif", basis = "ACT/365"),
  list(key = "yrdif_age", name = "YRDIF AGE", f = "yrdif", basis = "AGE"),
  list(key = "datdif_30_360", name = "DATDIF 30/360", f = "datdif", basis = "30/360"),
  list(key = "datdif_actual", name = "DATDIF ACT/ACT", f = "datdif", basis = "ACT/ACT"))

# ---- Timing ------------------------------------------------------------------

# One run of f: its result, its wall and processor seconds (all threads) and
# the process's minor page faults meanwhile. Collected garbage first, so that
# a collection falls in no timing.
minor_faults <- function() as.numeric(strsplit(sub(".*\\) ", "", readLines("/proc/self/stat")), " ")[[1]][8])
timed <- function(f) {
  gc(FALSE)
  faults <- minor_faults()
  cpu <- proc.time()
  wall <- Sys.time()
  value <- f()
  wall <- as.numeric(Sys.time() - wall, units = "secs")
  cpu <- proc.time() - cpu
  list(value = value, wall = wall, cpu = sum(cpu[c("user.self", "sys.self")]), faults = minor_faults() - faults)
}
same_bits <- function(x, y) identical(x, y, num.eq = FALSE)
share_differing <- function(x, y) mean(xor(is.na(x), is.na(y)) | (!is.na(x) & x != y) | (1 / x != 1 / y), na.rm = TRUE)

pelo_call <- function(case, a, b, threads, through_modules = FALSE) {
  evaluate <- if (case$f == "yrdif") yrdif else datdif
  force(threads)
  function() {
    old <- options(pelo.through_modules = through_modules)
    on.exit(options(old))
    evaluate(a, b, case$basis, threads = threads)
  }
}

message(sprintf("r_bench: %g pairs, seed %d, %d runs, %d processors (%d allowed), load average %s",
                pairs, seed, runs, processors, allowed, load_before))

# ---- The Python package on the same pairs -----------------------------------

work <- tempfile("r_bench")
dir.create(work)
python_ns <- NULL
python_threads <- NULL
python_results <- list()
if (python != "none") {
  days_file <- file.path(work, "days")
  writeBin(c(unclass(d1), unclass(d2)), days_file, endian = "little")
  script <- file.path(work, "bench.py")
  writeLines(c(
    "import sys, time",
    "import numpy as np",
    "import pelo",
    "path, runs, threads, cases = sys.argv[1], int(sys.argv[2]), [int(t) for t in sys.argv[3].split(',')], sys.argv[4:]",
    "days = np.fromfile(path, dtype='<f8')",
    "n = days.size // 2",
    "# R's day counts (from 1970-01-01) as datetime64[D], and as the host's day numbers (from 1960-01-01).",
    "dates = (days.astype(np.int64).view('datetime64[D]')[:n], days.astype(np.int64).view('datetime64[D]')[n:])",
    "host = (days[:n] + 3653.0, days[n:] + 3653.0)",
    "for case in cases:",
    "    function, basis = case.split(':', 1)",
    "    evaluate = getattr(pelo, function)",
    "    # The results of both inputs bit for bit the same; those of datetime64[D] for R to check.",
    "    first = evaluate(*dates, basis, threads=1)",
    "    if not np.array_equal(first.view(np.uint64), evaluate(*host, basis, threads=1).view(np.uint64)):",
    "        sys.exit(f'{case}: other bits from float64 day numbers than from datetime64[D]')",
    "    first.astype('<f8').tofile(f'{path}.{function}.{basis.replace(\"/\", \"\")}')",
    "    del first",
    "    best = {}",
    "    for run in range(runs):",
    "        for kind, (a, b) in (('datetime64', dates), ('float64', host)):",
    "            start = time.perf_counter()",
    "            out = evaluate(a, b, basis, threads=1)",
    "            best[kind] = min(best.get(kind, float('inf')), time.perf_counter() - start)",
    "            del out",
    "    # The same on each number of threads, from datetime64[D], for comparison with R's threads.",
    "    scaling = {}",
    "    for run in range(runs):",
    "        for count in threads:",
    "            start = time.perf_counter()",
    "            out = evaluate(*dates, basis, threads=count)",
    "            scaling[count] = min(scaling.get(count, float('inf')), time.perf_counter() - start)",
    "            del out",
    "    print(case, best['datetime64'] * 1e9 / n, best['float64'] * 1e9 / n,",
    "          ' '.join(str(scaling[count] * 1e9 / n) for count in threads), flush=True)"), script)
  message("r_bench: the Python package on the same pairs")
  out <- system2(python, c(shQuote(script), shQuote(days_file), runs, paste(thread_counts, collapse = ","),
                           vapply(cases, function(case) shQuote(paste0(case$f, ":", case$basis)), "")),
                 stdout = TRUE, env = paste0("PYTHONPATH=", shQuote(file.path(normalizePath(build), "python"))))
  if (!is.null(attr(out, "status"))) {
    stop("the Python package's run failed (is it built in ", build, "/python? --python none leaves it out)")
  }
  fields <- do.call(rbind, strsplit(out, " "))
  python_ns <- data.frame(case = fields[, 1], datetime64 = as.numeric(fields[, 2]), float64 = as.numeric(fields[, 3]))
  python_threads <- matrix(as.numeric(fields[, -(1:3), drop = FALSE]), nrow(fields),
                           dimnames = list(fields[, 1], as.character(thread_counts)))
  for (case in cases) {
    file <- paste0(days_file, ".", case$f, ".", gsub("/", "", case$basis, fixed = TRUE))
    python_results[[case$key]] <- readBin(file, "double", pairs, 8L, endian = "little")
    unlink(file)
  }
}

# ---- The checks, then the timings ---------------------------------------------

single <- list()
scaling <- list()
base_exact <- c()
for (case in cases) {
  message(sprintf("r_bench: %s", case$name))
  reference <- pelo_call(case, d1, d2, 1L)()
  stopifnot(same_bits(pelo_call(case, d1, d2, 1L, TRUE)(), reference))
  hosted <- pelo_call(case, host_days(unclass(d1) + 3653), host_days(unclass(d2) + 3653), 1L)
  stopifnot(same_bits(hosted(), reference))
  for (threads in thread_counts[-1]) {
    if (!same_bits(pelo_call(case, d1, d2, threads)(), reference)) {
      stop(case$name, ": other bits on ", threads, " threads")
    }
  }
  if (!is.null(python_results[[case$key]])) {
    if (!same_bits(python_results[[case$key]], reference)) stop(case$name, ": the Python package gives other bits")
    python_results[[case$key]] <- NULL
  }
  hand <- base[[case$key]]
  hand_value <- timed(function() hand(d1, d2))
  base_exact[case$key] <- same_bits(hand_value$value, reference)
  if (!base_exact[[case$key]]) {
    message(sprintf("r_bench: the base R code for %s differs on %.4f%% of the pairs: not timed", case$name,
                    100 * share_differing(hand_value$value, reference)))
  }
  rm(reference)

  # One thread: pelo, through the modules, the base R code, host day numbers.
  variants <- list(pelo = pelo_call(case, d1, d2, 1L), modules = pelo_call(case, d1, d2, 1L, TRUE), host = hosted)
  if (base_exact[[case$key]]) variants$base <- function() hand(d1, d2)
  best <- list()
  # The checked run of the base R code counts as its first; a case whose base
  # R code takes over a second a run has it timed in one run more only, to
  # keep the whole within a few minutes.
  if (base_exact[[case$key]]) best$base <- hand_value[-1]
  hand_value <- NULL
  for (run in seq_len(runs)) {
    for (name in names(variants)) {
      if (name == "base" && run > 1L && best$base$wall > 1) next
      t <- timed(variants[[name]])
      if (is.null(best[[name]]) || t$wall < best[[name]]$wall) best[[name]] <- t[-1]
    }
  }
  single[[case$key]] <- best

  # Threads: each count in turn in every run.
  best <- list()
  for (run in seq_len(runs)) {
    for (threads in thread_counts) {
      name <- as.character(threads)
      t <- timed(pelo_call(case, d1, d2, threads))
      if (is.null(best[[name]]) || t$wall < best[[name]]$wall) best[[name]] <- t[-1]
    }
  }
  scaling[[case$key]] <- best
}

# What a new double vector of the size costs, touched (numeric() zeroes it):
# every result vector is one.
new_vector <- list()
for (run in seq_len(runs)) {
  t <- timed(function() numeric(pairs))
  if (is.null(new_vector$wall) || t$wall < new_vector$wall) new_vector <- t[-1]
}
unlink(work, recursive = TRUE)
load_after <- load_average()
elapsed <- as.numeric(Sys.time() - started, units = "secs")

# ---- The section ---------------------------------------------------------------

ns <- function(seconds) seconds * 1e9 / pairs
format_ns <- function(x) ifelse(is.na(x), "–", ifelse(x >= 100, sprintf("%.0f", x), sprintf("%.1f", x)))
format_ratio <- function(x) ifelse(is.na(x), "–", sprintf("%.2f", x))
python_figure <- function(case, kind) {
  if (is.null(python_ns)) return(NA_real_)
  python_ns[[kind]][match(paste0(case$f, ":", case$basis), python_ns$case)]
}

one_thread <- c(
  paste0("| case | pelo ns | through the modules ns | modules ÷ pelo | base R ns | pelo ÷ base R | host_days() ns | ",
         "Python datetime64[D] ns | Python float64 ns | R ÷ Python (Dates ÷ datetime64, host_days ÷ float64) | ",
         "minor faults per element |"),
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
r_over_python <- c()
for (case in cases) {
  s <- single[[case$key]]
  pelo_ns <- ns(s$pelo$wall)
  base_ns <- if (!is.null(s$base)) ns(s$base$wall) else NA_real_
  host_ns <- ns(s$host$wall)
  py_dates <- python_figure(case, "datetime64")
  py_host <- python_figure(case, "float64")
  r_over_python[case$name] <- max(pelo_ns / py_dates, host_ns / py_host)
  one_thread <- c(one_thread, sprintf(
    "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s, %s | %.4f |", case$name, format_ns(pelo_ns),
    format_ns(ns(s$modules$wall)), format_ratio(s$modules$wall / s$pelo$wall), format_ns(base_ns),
    format_ratio(pelo_ns / base_ns), format_ns(host_ns), format_ns(py_dates), format_ns(py_host),
    format_ratio(pelo_ns / py_dates), format_ratio(host_ns / py_host), s$pelo$faults / pairs))
}

counts <- as.character(thread_counts)
threads_table <- c(
  paste0("| case | ", paste(sprintf("%s thread%s", counts, ifelse(thread_counts == 1L, "", "s")), collapse = " | "),
         " |"),
  paste0("|---|", strrep("---:|", length(counts))))
cpu_table <- threads_table
efficiency <- list()
for (case in cases) {
  b <- scaling[[case$key]]
  one <- b[["1"]]$wall
  cells <- vapply(counts, function(k) {
    if (k == "1") return(sprintf("%s ns", format_ns(ns(one))))
    speed_up <- one / b[[k]]$wall
    sprintf("%s ns, %.2f×, %.2f", format_ns(ns(b[[k]]$wall)), speed_up, speed_up / as.numeric(k))
  }, "")
  efficiency[[case$name]] <- vapply(counts, function(k) one / b[[k]]$wall / as.numeric(k), 0)
  threads_table <- c(threads_table, sprintf("| %s | %s |", case$name, paste(cells, collapse = " | ")))
  cpu_table <- c(cpu_table, sprintf("| %s | %s |", case$name, paste(
    vapply(counts, function(k) sprintf("%s ns, %.2f", format_ns(ns(b[[k]]$cpu)), b[[k]]$cpu / b[["1"]]$cpu), ""),
    collapse = " | ")))
}

# The Python package on the same thread counts, for comparison.
python_section <- c()
if (!is.null(python_threads)) {
  python_table <- threads_table[1:2]
  for (case in cases) {
    row <- python_threads[paste0(case$f, ":", case$basis), ]
    cells <- vapply(counts, function(k) {
      if (k == "1") return(sprintf("%s ns", format_ns(row[[k]])))
      speed_up <- row[["1"]] / row[[k]]
      sprintf("%s ns, %.2f×, %.2f", format_ns(row[[k]]), speed_up, speed_up / as.numeric(k))
    }, "")
    python_table <- c(python_table, sprintf("| %s | %s |", case$name, paste(cells, collapse = " | ")))
  }
  python_section <- c(paste0("The Python package on the same pairs (`datetime64[D]`) and thread counts, in its own ",
                             "process before R's timings, for comparison (wall ns per element, speed-up, efficiency):"),
                      "", python_table, "")
}

# The part of the time per element that does not shrink with threads, as
# Amdahl's law has it, fitted from one thread and the most up to 6:
# (T(k) - T(1) / k) / (1 - 1 / k).
up_to_6 <- counts[thread_counts <= 6L & thread_counts > 1L]
serial_part <- function(one, many, k) (many - one / k) / (1 - 1 / k)
serial_lines <- c()
if (length(up_to_6) > 0) {
  k <- max(up_to_6)
  r_serial <- vapply(cases, function(case) {
    b <- scaling[[case$key]]
    serial_part(ns(b[["1"]]$wall), ns(b[[k]]$wall), as.numeric(k))
  }, 0)
  python_serial <- ""
  if (!is.null(python_threads)) {
    python_serial <- paste0("; the Python package's: ", paste(sprintf("%.1f", vapply(cases, function(case) {
      row <- python_threads[paste0(case$f, ":", case$basis), ]
      serial_part(row[["1"]], row[[k]], as.numeric(k))
    }, 0)), collapse = ", "), " ns")
  }
  serial_lines <- paste0(
    "- The part of R's time per element that does not shrink with threads, fitted from 1 and ", k,
    " threads as (T(", k, ") − T(1) ÷ ", k, ") ÷ (1 − 1 ÷ ", k, "): ",
    paste(sprintf("%s %.1f", vapply(cases, `[[`, "", "name"), r_serial), collapse = ", "), " ns", python_serial, ".")
}

# The goals, measured.
worst <- vapply(efficiency, function(e) min(e[up_to_6]), 0)
verdict <- function(met) if (isTRUE(met)) "met" else "missed"
missing_base <- vapply(cases, function(case) if (!base_exact[[case$key]]) case$name else NA_character_, "")
missing_base <- missing_base[!is.na(missing_base)]
goals <- c(
  if (length(up_to_6) > 0) sprintf(
    "- At least 0.9 times linear up to %s threads: %s (least efficiency at %s threads: %s).",
    max(up_to_6), verdict(all(worst >= 0.9)), paste(up_to_6, collapse = ", "),
    paste(sprintf("%s %.2f", names(worst), worst), collapse = ", ")),
  if (!is.null(python_ns)) sprintf(
    "- Within 1.2 times Python per element, one thread: %s (R ÷ Python, the larger of the two inputs: %s).",
    verdict(all(r_over_python <= 1.2)), paste(sprintf("%s %.2f", names(r_over_python), r_over_python), collapse = ", ")),
  sprintf("- Base R code with the same bits: %s.",
          if (length(missing_base) == 0) "found for every case" else paste("none for", paste(missing_base, collapse = ", "))))

base_lines <- vapply(cases, function(case) {
  sprintf("  - %s: %s%s", case$name, base_shown[[case$key]], if (base_exact[[case$key]]) "" else " (other bits: not timed)")
}, "")

begin <- "<!-- r-bench: written by bench/r_bench.R -->"
end <- "<!-- /r-bench -->"
section <- c(
  begin,
  "## The R package",
  "",
  paste0("Written by `bench/r_bench.R` from one run (", format(elapsed, digits = 3), " s): ",
         format(pairs, big.mark = ",", scientific = FALSE), " fresh random pairs of Dates (seed ", seed, "), ",
         "whole days uniform over 1901-01-01..2100-12-31 drawn independently, so in either order; ",
         "wall time in ns per element, the least of ", runs, " runs, a new result vector each time (",
         R.version$platform, ", R ", R.version$major, ".", R.version$minor, ", **", processors,
         " processors**, ", allowed, " of them this process's to use, shared with other builds and tests; ",
         "load average ", load_before, " at the start and ", load_after, " at the end of the run). ",
         "To run it again: `Rscript bench/r_bench.R --build build --write docs/performance.md` ",
         "(a Release build, after `ctest -L R`, which installs the package into build/r/library)."),
  "",
  paste0("Before anything is timed, every result is checked bit for bit (`identical(x, y, num.eq = FALSE)`) ",
         "against pelo's on one thread: through the modules, on host day numbers, on every number of threads, ",
         "the base R code and the Python package."),
  "",
  "- **pelo**: `yrdif(d1, d2, basis, threads = 1)` or `datdif(...)` on the two Date vectors.",
  "- **through the modules**: the same under `options(pelo.through_modules = TRUE)`: every element a call of the module's entry point.",
  "- **host_days()**: the same on the host's day numbers, `host_days(unclass(d) + 3653)`, no conversion of Dates.",
  "- **base R**: the fastest base R code we have for the same bits, over whole vectors:",
  base_lines,
  paste0("- **Python**: `pelo.yrdif(a, b, basis, threads=1)` or `pelo.datdif(...)` (from ", build,
         "/python) on the same pairs as `datetime64[D]` arrays and as float64 host day numbers, ",
         "a new output array each time; the least of ", runs, " runs by `time.perf_counter`, in a process of its own ",
         "run before R's timings."),
  "- **minor faults per element**: the page faults of one call of pelo on one thread, over the pairs.",
  "",
  "### One thread",
  "",
  one_thread,
  "",
  "### Threads",
  "",
  paste0("`threads = ", paste(thread_counts, collapse = ", "), "` (", allowed, ": every processor this process may ",
         "use) on the same Dates, taking turns in each run: wall ns per element, the speed-up over one thread ",
         "and the efficiency (speed-up ÷ threads)."),
  "",
  threads_table,
  "",
  "Processor time (user and system, all threads) per element in the same runs, and its ratio to one thread's:",
  "",
  cpu_table,
  "",
  python_section,
  paste0("A new double vector of ", format(pairs, big.mark = ",", scientific = FALSE), " elements, touched ",
         "(`numeric(n)`), costs ", format_ns(ns(new_vector$wall)), " ns per element on R's thread, with ",
         sprintf("%.4f", new_vector$faults / pairs), " minor faults per element; the system's transparent huge ",
         "pages are `", huge_pages, "`",
         if (new_vector$faults > 0) paste0(", and R's allocator asks for none, so each 4 KiB page of every new ",
                                          "result vector is a fault of its own (numpy asks for huge pages on large ",
                                          "arrays).")
         else ", and at this size R's allocator reuses memory it holds, without faults."),
  "",
  goals,
  serial_lines,
  end)
writeLines(section)
if (!is.na(write_to)) {
  text <- readLines(write_to, warn = FALSE)
  from <- match(begin, text)
  to <- match(end, text)
  if (!is.na(from) && !is.na(to)) {
    text <- c(text[seq_len(from - 1L)], section, text[-seq_len(to)])
  } else {
    after <- match("<!-- /pelo-bench -->", text)
    if (is.na(after)) after <- length(text)
    text <- append(text, c("", section), after)
  }
  writeLines(text, write_to)
}
